/*
 * tcl_form.cpp --
 *
 *	The difference of texts between Tcl 8.6 and Tcl 9, in one place.
 *	Tcl keeps strings in its own form of UTF-8, where NUL is the two
 *	bytes C0 80. Under Tcl 8.6 a character beyond U+FFFF is a
 *	surrogate pair of two three-byte sequences; under Tcl 9 it is its
 *	four bytes of real UTF-8, one character. Every text on its way to
 *	a driver is turned into real UTF-8 with Tcl's utf-8 encoding
 *	(real_utf8); every text that comes back is turned into Tcl's form,
 *	under Tcl 8.6 by the same encoding, under Tcl 9 by tcl9_form,
 *	which reads bytes that are not UTF-8 as Tcl 8.6 reads them
 *	(tcl_form_obj, tcl_form_dstring).
 */

#include <algorithm>
#include <cstring>
#include <string>

#include "pelmara.h"
#include "core/tcl_form.h"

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

} // namespace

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

#if TCL_MAJOR_VERSION >= 9

namespace {

/*
 * The length of the sequence at p (end - p > 0 bytes) that Tcl 9's form
 * keeps as it is: a well-formed UTF-8 sequence of two to four bytes; C0
 * 80, Tcl's own NUL; and a surrogate in three bytes (ED A0..BF xx), which
 * Tcl 9 holds as such. Zero for any other byte that is not ASCII.
 */
size_t kept_sequence(const unsigned char *p, const unsigned char *end)
{
    size_t n = utf8_sequence(p, end);
    if (n >= 2) {
        return n;
    }
    size_t left = static_cast<size_t>(end - p);
    if (p[0] == 0xC0) {
        return left >= 2 && p[1] == 0x80 ? 2 : 0;
    }
    if (p[0] == 0xED) {
        return left >= 3 && p[1] >= 0xA0 && p[1] <= 0xBF && (p[2] & 0xC0) == 0x80 ? 3 : 0;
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
} // namespace

/* The conversion of real UTF-8, or bytes that are not even that. */
Tcl_Obj *tcl_form_obj(const char *bytes, size_t length)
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
    if (length <= sizeof small / 2) {
        size_t wrote = tcl9_form(bytes, length, small);
        return Tcl_NewStringObj(small, static_cast<Tcl_Size>(wrote));
    }
    /* A longer one: counted first, then written into an object of its size. */
    Tcl_Obj *obj = attempt_text_obj(tcl9_form(bytes, length, nullptr));
    tcl9_form(bytes, length, obj->bytes);
    return obj;
}

void tcl_form_dstring(const char *bytes, size_t length, Tcl_DString *dstring)
{
    Tcl_DStringInit(dstring);
    Tcl_DStringSetLength(dstring, static_cast<Tcl_Size>(tcl9_form(bytes, length, nullptr)));
    tcl9_form(bytes, length, Tcl_DStringValue(dstring));
}

#else

/* The conversion of real UTF-8, or bytes that are not even that. */
Tcl_Obj *tcl_form_obj(const char *bytes, size_t length)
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
}

void tcl_form_dstring(const char *bytes, size_t length, Tcl_DString *dstring)
{
    Tcl_ExternalToUtfDString(utf8_encoding(), bytes, static_cast<Tcl_Size>(length), dstring);
}

#endif
