/*
 * text.cpp --
 *
 *	Texts across the ODBC boundary. Drivers speak real UTF-8 (on
 *	Windows, the ANSI code page unless that is UTF-8: code_page.h);
 *	Tcl keeps strings in its own form (tcl_form.h). ASCII and
 *	well-formed sequences of characters up to U+FFFF (other than
 *	surrogates), and under Tcl 9 those beyond U+FFFF too, have the
 *	same bytes in both forms. A fast scan finds texts made only of
 *	those, which then pass as they are, with no copy; only the others
 *	are converted. Where texts cross in an ANSI code page, only ASCII
 *	passes without a copy.
 */

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "pelmara.h"
#include "core/code_page.h"
#include "core/tcl_form.h"

/*
 *----------------------------------------------------------------------
 *
 * same_in_both_forms --
 *
 *	Tells whether a text has the same bytes in real UTF-8 and in
 *	Tcl's form: no NUL (in either form), no surrogate, no byte that
 *	is not well-formed UTF-8 and, under Tcl 8.6, no character beyond
 *	U+FFFF (under Tcl 9 those are their four bytes in both forms).
 *
 * Results:
 *	True when the text may pass unconverted.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

bool same_in_both_forms(const char *text, size_t length) noexcept
{
    if (code_page::in_use()) {
        return plain_ascii(text, length);
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + length;
    while (p < end) {
        if (end - p >= 8 && plain_ascii_word(reinterpret_cast<const char *>(p))) {
            p += 8;
            continue;
        }
        if (*p != 0 && *p < 0x80) {
            p++;
            continue;
        }
        /* Not NUL, C0 80 (Tcl's NUL), a surrogate or a stray byte. */
        size_t n = utf8_sequence(p, end);
        if (n == 0 || (n == 4 && !platform::tcl9)) {
            return false;
        }
        p += n;
    }
    return true;
}

/*
 *----------------------------------------------------------------------
 *
 * driver_text::driver_text --
 *
 *	Takes a text of a script (Tcl's form, NUL-terminated, or null) to
 *	a driver.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	A text that needs converting is converted into the object's own
 *	storage; std::bad_alloc when there is no memory for it.
 *
 *----------------------------------------------------------------------
 */

driver_text::driver_text(const char *tcl_text)
    : text(tcl_text), length(tcl_text != nullptr ? std::strlen(tcl_text) : 0)
{
    /* A missing word stays a null pointer, which the driver manager refuses. */
    if (text != nullptr) {
        text = for_driver(text, length, converted);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * for_driver --
 *
 *	A script's text of the given length as the driver must get it.
 *
 * Results:
 *	The text itself when it is the same in both forms, else its
 *	conversion, kept in storage; length becomes that of the result.
 *
 * Side effects:
 *	std::bad_alloc when there is no memory for a conversion.
 *
 *----------------------------------------------------------------------
 */

const char *for_driver(const char *text, size_t &length, std::string &storage)
{
    if (plain_ascii(text, length) || same_in_both_forms(text, length)) {
        return text;
    }
    storage = driver_form(text, length);
    length = storage.size();
    return storage.c_str();
}

/*
 *----------------------------------------------------------------------
 *
 * driver_form --
 *
 *	Converts a text from Tcl's form to the driver's: real UTF-8, or on
 *	Windows the ANSI code page when that is not UTF-8.
 *
 * Results:
 *	The converted text.
 *
 * Side effects:
 *	std::bad_alloc when there is no memory for it; msgError for a
 *	text that the ANSI code page cannot hold.
 *
 *----------------------------------------------------------------------
 */

std::string driver_form(const char *text, size_t length)
{
    return code_page::from_utf8(real_utf8(text, length));
}

/*
 *----------------------------------------------------------------------
 *
 * general_text_obj --
 *
 *	Makes a string object of a driver's text (real UTF-8, or bytes
 *	that are not even that, which read as Tcl's utf-8 encoding reads
 *	them: never an error, never lost). tcl_text_obj (pelmara.h) makes
 *	short ASCII texts itself and hands every other text to this.
 *
 * Results:
 *	A new object, refcount 0.
 *
 * Side effects:
 *	Memory is asked for without letting Tcl panic: tclError for a
 *	text too long for Tcl, std::bad_alloc when memory is short.
 *
 *----------------------------------------------------------------------
 */

Tcl_Obj *general_text_obj(const char *bytes, size_t length)
{
    if (same_in_both_forms(bytes, length)) {
        if (length < 4096) {
            return Tcl_NewStringObj(bytes, static_cast<Tcl_Size>(length));
        }
        Tcl_Obj *obj = attempt_text_obj(length);
        std::memcpy(obj->bytes, bytes, length);
        return obj;
    }
    return converted_text_obj(bytes, length);
}

/*
 *----------------------------------------------------------------------
 *
 * converted_text_obj --
 *
 *	The conversion of general_text_obj, for a text that needs one.
 *
 * Results:
 *	A new object, refcount 0, in Tcl's form.
 *
 * Side effects:
 *	As general_text_obj.
 *
 *----------------------------------------------------------------------
 */

Tcl_Obj *converted_text_obj(const char *bytes, size_t length)
{
    code_page::as_utf8 utf8(bytes, length, true);
    return tcl_form_obj(utf8.data(), utf8.size());
}

/*
 *----------------------------------------------------------------------
 *
 * tcl_text::tcl_text --
 *
 *	A driver's NUL-terminated text (a message, a name, an information
 *	text) in Tcl's form, for the string interface.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	A text that needs converting is converted into a Tcl_DString,
 *	freed with the object.
 *
 *----------------------------------------------------------------------
 */

tcl_text::tcl_text(const char *driver_bytes) : text(driver_bytes), dstring_used(false)
{
    size_t length = std::strlen(driver_bytes);
    if (same_in_both_forms(driver_bytes, length)) {
        return;
    }
    code_page::as_utf8 utf8(driver_bytes, length, false);
    tcl_form_dstring(utf8.data(), utf8.size(), &dstring);
    dstring_used = true;
    text = Tcl_DStringValue(&dstring);
}

tcl_text::~tcl_text()
{
    if (dstring_used) {
        Tcl_DStringFree(&dstring);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * attempt_text_obj, grow_text_obj --
 *
 *	A string object whose bytes are filled in place, made or resized
 *	with Tcl_AttemptSetObjLength so that a value too large for the
 *	memory at hand is an error rather than a panic of Tcl's allocator.
 *
 * Results:
 *	The object (refcount 0, unshared), or its bytes after resizing.
 *
 * Side effects:
 *	Throws tclError for a length beyond what a Tcl string can hold
 *	and std::bad_alloc when the memory cannot be had; a new object
 *	is freed before the throw.
 *
 *----------------------------------------------------------------------
 */

char *grow_text_obj(Tcl_Obj *obj, size_t length)
{
    if (length > max_tcl_length) {
        throw tclError(too_long_message);
    }
    if (!Tcl_AttemptSetObjLength(obj, static_cast<Tcl_Size>(length))) {
        throw std::bad_alloc();
    }
    return obj->bytes;
}

Tcl_Obj *attempt_text_obj(size_t length)
{
    Tcl_Obj *obj = Tcl_NewObj();
    try {
        grow_text_obj(obj, length);
    } catch (...) {
        Tcl_IncrRefCount(obj);
        Tcl_DecrRefCount(obj);
        throw;
    }
    return obj;
}

