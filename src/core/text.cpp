/*
 * text.cpp --
 *
 *	Texts across the ODBC boundary. Drivers speak real UTF-8; Tcl keeps
 *	strings in its own form of it, where NUL is the two bytes C0 80.
 *	Under Tcl 8.6 a character beyond U+FFFF is a surrogate pair of two
 *	three-byte sequences; under Tcl 9 it is its four bytes of real
 *	UTF-8, one character. Every text on its way to a driver is turned
 *	into real UTF-8 with Tcl's utf-8 encoding; every text that comes
 *	back is turned into Tcl's form, under Tcl 8.6 by the same encoding,
 *	under Tcl 9 by tcl9_form below, which reads bytes that are not
 *	UTF-8 as Tcl 8.6 reads them.
 *
 *	ASCII and well-formed sequences of characters up to U+FFFF (other
 *	than surrogates), and under Tcl 9 those beyond U+FFFF too, have the
 *	same bytes in both forms. A fast scan finds texts made only of
 *	those, which then pass as they are, with no copy; only the others
 *	are converted.
 *
 *	On Windows the driver manager reads an ANSI application's texts in
 *	the process's ANSI code page, and converts them with it for a
 *	Unicode driver. When that code page is UTF-8 (a process whose
 *	manifest asks for it), texts cross as above. Under any other, the
 *	driver's form is that code page: a script's text is converted to
 *	it exactly, and one holding a character that the code page cannot
 *	hold is refused with an error instead of being changed; a driver's
 *	text is read in it, and one that is not valid there is an error too.
 *	Only ASCII then passes without a copy.
 */

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "pelmara.h"

namespace {

/*
 * Tcl's utf-8 encoding, looked up once per process. Encodings are shared
 * by every interpreter and thread; the one looked up is never freed, as
 * the library may be used until the process ends.
 */
Tcl_Encoding utf8_encoding()
{
    static const Tcl_Encoding encoding = Tcl_GetEncoding(nullptr, "utf-8");
    return encoding;
}

#ifdef _WIN32

/* The process's ANSI code page, which does not change while it runs. */
UINT ansi_code_page() noexcept
{
    static const UINT code_page = GetACP();
    return code_page;
}

/* True when texts cross in the ANSI code page rather than in UTF-8. */
inline bool ansi_texts() noexcept
{
    return ansi_code_page() != CP_UTF8;
}

/* Messages naming the code page, made once: errors keep a pointer. */
const char *ansi_message(bool to_driver)
{
    static const std::string cannot_hold =
        "text holds characters that the ANSI code page " + std::to_string(ansi_code_page()) +
        " cannot hold: the driver manager would change them";
    static const std::string not_valid =
        "the driver's text is not valid in the ANSI code page " +
        std::to_string(ansi_code_page());
    return to_driver ? cannot_hold.c_str() : not_valid.c_str();
}

/*
 * A text of one code page as UTF-16, then as another code page: flags
 * for MultiByteToWideChar and, beyond UTF-8, for WideCharToMultiByte.
 * Returns false when the text is not valid in the first code page or the
 * second cannot hold one of its characters.
 */
bool recode(const char *text, size_t length, UINT from, DWORD from_flags, UINT to,
            std::string &out)
{
    out.clear();
    if (length == 0) {
        return true;
    }
    if (length > static_cast<size_t>(INT_MAX)) {
        throw tclError(too_long_message);
    }
    int n = static_cast<int>(length);
    int units = MultiByteToWideChar(from, from_flags, text, n, nullptr, 0);
    if (units <= 0) {
        return false;
    }
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(from, from_flags, text, n, &wide[0], units);
    BOOL used_default = FALSE;
    DWORD to_flags = to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL *lossy = to == CP_UTF8 ? nullptr : &used_default;
    int bytes = WideCharToMultiByte(to, to_flags, wide.data(), units, nullptr, 0, nullptr, lossy);
    if (bytes <= 0 || used_default) {
        return false;
    }
    out.assign(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(to, to_flags, wide.data(), units, &out[0], bytes, nullptr, lossy);
    return !used_default;
}

/*
 * Real UTF-8 in the ANSI code page, exactly; msgError when the code page
 * cannot hold it (or it is not UTF-8: a lone surrogate of Tcl 8.6).
 */
std::string utf8_to_ansi(const std::string &utf8)
{
    std::string out;
    if (!recode(utf8.data(), utf8.size(), CP_UTF8, MB_ERR_INVALID_CHARS, ansi_code_page(), out)) {
        throw msgError(ansi_message(true));
    }
    return out;
}

/*
 * A driver's text in the ANSI code page as real UTF-8. Strictly, for
 * values (tclError when it is not valid there); else, for messages and
 * names, with what is not valid read as the code page's default
 * character.
 */
std::string ansi_to_utf8(const char *text, size_t length, bool strict)
{
    std::string out;
    if (!recode(text, length, ansi_code_page(), strict ? MB_ERR_INVALID_CHARS : 0, CP_UTF8, out)) {
        throw tclError(ansi_message(false));
    }
    return out;
}

#endif /* _WIN32 */

inline bool continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

/* Tcl_UtfToExternal and Tcl_ExternalToUtf have this shape. */
typedef int tcl_converter(Tcl_Interp *, Tcl_Encoding, const char *, Tcl_Size, int,
                          Tcl_EncodingState *, char *, Tcl_Size, int *, int *, int *);

/*
 * Tcl 9's conversions stop at the first character they cannot convert
 * unless asked otherwise. The profile tcl8 converts every character of a
 * Tcl string, as Tcl 8.6 did: a lone surrogate is written as its three
 * bytes (ED A0 80 for U+D800), never cut, never an error.
 */
#if TCL_MAJOR_VERSION >= 9
const int whole_text = TCL_ENCODING_PROFILE_TCL8;
#else
const int whole_text = 0;
#endif

/*
 * Runs a converter of Tcl's over a whole text with the utf-8 encoding,
 * in as many calls as the output needs: buffer(wrote, grow) returns where
 * to write after wrote bytes and sets the room left there, larger than
 * before when grow is set. Returns the number of bytes written.
 */
template <typename Buffer>
size_t convert_whole(tcl_converter *convert, const char *text, size_t length, Buffer buffer)
{
    Tcl_EncodingState state;
    int flags = TCL_ENCODING_START | TCL_ENCODING_END | whole_text;
    size_t done = 0, wrote = 0;
    bool grow = false;
    for (;;) {
        size_t room = 0;
        char *out = buffer(wrote, grow, room);
        int src_read = 0, dst_wrote = 0;
        int rc = convert(nullptr, utf8_encoding(), text + done,
                         static_cast<Tcl_Size>(length - done), flags, &state, out,
                         static_cast<Tcl_Size>(room), &src_read, &dst_wrote, nullptr);
        done += static_cast<size_t>(src_read);
        wrote += static_cast<size_t>(dst_wrote);
        flags &= ~TCL_ENCODING_START;
        if (rc != TCL_CONVERT_NOSPACE || done >= length) {
            return wrote;
        }
        grow = true;
    }
}

#if TCL_MAJOR_VERSION >= 9
/*
 * The length of the sequence at p (end - p > 0 bytes) that Tcl 9's form
 * keeps as it is: a well-formed UTF-8 sequence of two to four bytes; C0
 * 80, Tcl's own NUL; and a surrogate in three bytes (ED A0..BF xx), which
 * Tcl 9 holds as such. Zero for any other byte that is not ASCII.
 */
size_t kept_sequence(const unsigned char *p, const unsigned char *end)
{
    size_t left = static_cast<size_t>(end - p);
    unsigned char c = p[0];
    if (c >= 0xC2 && c <= 0xDF) {
        return left >= 2 && continuation(p[1]) ? 2 : 0;
    }
    if (c == 0xC0) {
        return left >= 2 && p[1] == 0x80 ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        return left >= 3 && continuation(p[1]) && continuation(p[2]) && (c != 0xE0 || p[1] >= 0xA0)
                   ? 3
                   : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        return left >= 4 && continuation(p[1]) && continuation(p[2]) && continuation(p[3]) &&
                       (c != 0xF0 || p[1] >= 0x90) && (c != 0xF4 || p[1] <= 0x8F)
                   ? 4
                   : 0;
    }
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * tcl9_form --
 *
 *	A driver's text in Tcl 9's form, as Tcl 8.6's utf-8 encoding reads
 *	it: real UTF-8 as it is (characters beyond U+FFFF stay one
 *	character), a NUL as C0 80, C0 80 and a surrogate in three bytes
 *	as they are, and every other byte that is not UTF-8 as the
 *	character of its value (FF is U+00FF). Tcl 9's utf-8 encoding
 *	stops at such a byte, or with the profile tcl8 reads 80..9F as
 *	cp1252 does (80 is U+20AC): hence this conversion of its own.
 *
 * Results:
 *	The length of the result, at most twice the text's. Written to
 *	out unless out is null, which only counts.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

size_t tcl9_form(const char *text, size_t length, char *out)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + length;
    size_t wrote = 0;
    while (p < end) {
        unsigned char c = *p;
        size_t n = c == 0 ? 0 : c < 0x80 ? 1 : kept_sequence(p, end);
        if (n > 0) {
            if (out != nullptr) {
                std::memcpy(out + wrote, p, n);
            }
            wrote += n;
            p += n;
            continue;
        }
        if (out != nullptr) {
            out[wrote] = static_cast<char>(c == 0 ? 0xC0 : 0xC0 | (c >> 6));
            out[wrote + 1] = static_cast<char>(c == 0 ? 0x80 : 0x80 | (c & 0x3F));
        }
        wrote += 2;
        p++;
    }
    return wrote;
}
#endif

} // namespace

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
#ifdef _WIN32
    if (ansi_texts()) {
        return plain_ascii(text, length);
    }
#endif
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + length;
    while (p < end) {
        if (end - p >= 8 && plain_ascii_word(reinterpret_cast<const char *>(p))) {
            p += 8;
            continue;
        }
        unsigned char c = *p;
        if (c < 0x80) {
            if (c == 0) {
                return false;
            }
            p++;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (end - p < 2 || !continuation(p[1])) {
                return false;
            }
            p += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            /* E0 needs A0..BF next (no overlong form); ED needs 80..9F (no surrogate). */
            if (end - p < 3 || !continuation(p[1]) || !continuation(p[2]) ||
                (c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F)) {
                return false;
            }
            p += 3;
#if TCL_MAJOR_VERSION >= 9
        } else if (c >= 0xF0 && c <= 0xF4) {
            /* F0 needs 90..BF next (no overlong form); F4 needs 80..8F (nothing past U+10FFFF). */
            if (end - p < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3]) ||
                (c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F)) {
                return false;
            }
            p += 4;
#endif
        } else {
            return false; /* C0 80 (Tcl's NUL), C1, four-byte leads under 8.6, stray bytes */
        }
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
#ifdef _WIN32
    if (ansi_texts()) {
        return utf8_to_ansi(real_utf8(text, length));
    }
#endif
    return real_utf8(text, length);
}

/*
 *----------------------------------------------------------------------
 *
 * real_utf8 --
 *
 *	Converts a text from Tcl's form to real UTF-8.
 *
 * Results:
 *	The converted text.
 *
 * Side effects:
 *	std::bad_alloc when there is no memory for it.
 *
 *----------------------------------------------------------------------
 */

std::string real_utf8(const char *text, size_t length)
{
    std::string converted;
    /*
     * Real UTF-8 is never longer than Tcl's form of the same text; Tcl
     * wants a little room to spare at the end of the buffer.
     */
    converted.resize(length + 16);
    size_t wrote = convert_whole(Tcl_UtfToExternal, text, length,
                                 [&converted](size_t at, bool grow, size_t &room) {
                                     if (grow) {
                                         converted.resize(converted.size() * 3 / 2 + 16);
                                     }
                                     room = converted.size() - at;
                                     return &converted[at];
                                 });
    converted.resize(wrote);
    return converted;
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

static Tcl_Obj *utf8_text_obj(const char *bytes, size_t length);

Tcl_Obj *converted_text_obj(const char *bytes, size_t length)
{
#ifdef _WIN32
    if (ansi_texts()) {
        std::string utf8 = ansi_to_utf8(bytes, length, true);
        return utf8_text_obj(utf8.data(), utf8.size());
    }
#endif
    return utf8_text_obj(bytes, length);
}

/* The conversion of real UTF-8, or bytes that are not even that. */
static Tcl_Obj *utf8_text_obj(const char *bytes, size_t length)
{
    if (length > max_tcl_length) {
        throw tclError(too_long_message);
    }
    /*
     * Tcl's form takes at most twice the bytes (a stray byte or a NUL
     * becomes two). A short text is converted on the stack and its object
     * made with exactly its length: a Tcl string never gives back memory
     * it was made with, so room to spare would stay with every value.
     */
    char small[4096];
#if TCL_MAJOR_VERSION >= 9
    if (length <= sizeof small / 2) {
        size_t wrote = tcl9_form(bytes, length, small);
        return Tcl_NewStringObj(small, static_cast<Tcl_Size>(wrote));
    }
    /* A longer one: counted first, then written into an object of its size. */
    Tcl_Obj *obj = attempt_text_obj(tcl9_form(bytes, length, nullptr));
    tcl9_form(bytes, length, obj->bytes);
    return obj;
#else
    if (length <= (sizeof small - 16) / 2) {
        Tcl_EncodingState state;
        int src_read = 0, dst_wrote = 0;
        int rc = Tcl_ExternalToUtf(nullptr, utf8_encoding(), bytes, static_cast<Tcl_Size>(length),
                                   TCL_ENCODING_START | TCL_ENCODING_END, &state, small,
                                   static_cast<Tcl_Size>(sizeof small), &src_read, &dst_wrote,
                                   nullptr);
        if (rc != TCL_CONVERT_NOSPACE && static_cast<size_t>(src_read) == length) {
            return Tcl_NewStringObj(small, dst_wrote);
        }
    }
    /* A longer one: start with half as much again and grow as needed. */
    size_t size = length + length / 2 + 8;
    Tcl_Obj *obj = attempt_text_obj(size);
    unclaimed_obj guard(obj);
    size_t wrote = convert_whole(Tcl_ExternalToUtf, bytes, length,
                                 [obj, &size](size_t at, bool grow, size_t &room) {
                                     if (grow) {
                                         size = size * 3 / 2 + 16;
                                         grow_text_obj(obj, size);
                                     }
                                     /* Tcl writes a terminator too: the object has room for it. */
                                     room = std::min(size - at + 1, max_tcl_length);
                                     return obj->bytes + at;
                                 });
    grow_text_obj(obj, wrote);
    return guard.claim();
#endif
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
#ifdef _WIN32
    if (ansi_texts()) {
        std::string utf8 = ansi_to_utf8(driver_bytes, length, false);
        Tcl_ExternalToUtfDString(utf8_encoding(), utf8.data(), static_cast<Tcl_Size>(utf8.size()),
                                 &dstring);
        dstring_used = true;
        text = Tcl_DStringValue(&dstring);
        return;
    }
#endif
#if TCL_MAJOR_VERSION >= 9
    Tcl_DStringInit(&dstring);
    Tcl_DStringSetLength(&dstring, static_cast<Tcl_Size>(tcl9_form(driver_bytes, length, nullptr)));
    tcl9_form(driver_bytes, length, Tcl_DStringValue(&dstring));
#else
    Tcl_ExternalToUtfDString(utf8_encoding(), driver_bytes, static_cast<Tcl_Size>(length), &dstring);
#endif
    dstring_used = true;
    text = Tcl_DStringValue(&dstring);
}

tcl_text::~tcl_text()
{
    if (dstring_used) {
        Tcl_DStringFree(&dstring);
    }
}
