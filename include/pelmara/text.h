/*
 * text.h --
 *
 *	Texts across the ODBC boundary (text.cpp, utf8.cpp, tcl_form.cpp,
 *	code_page.cpp): real UTF-8 on the driver's side, Tcl's own form on
 *	the script's; the one rule of well-formed UTF-8 that every unit
 *	reads; and objects for large texts, made without letting Tcl panic.
 */

#ifndef PELMARA_TEXT_H
#define PELMARA_TEXT_H

#include "pelmara/platform.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

/*
 * Well-formed UTF-8, the one rule: the number of continuation bytes after
 * a lead byte and the range of the first of them (no overlong form, no
 * surrogate, nothing beyond U+10FFFF); more is -1 for a byte that cannot
 * lead a character and 0 for ASCII.
 */
struct utf8_lead {
    int more;
    std::uint32_t low, high;
};

inline utf8_lead lead_of(std::uint32_t c) noexcept
{
    if (c < 0x80) {
        return {0, 0, 0};
    }
    if (c >= 0xC2 && c <= 0xDF) {
        return {1, 0x80, 0xBF};
    }
    if (c >= 0xE0 && c <= 0xEF) {
        return {2, c == 0xE0 ? 0xA0u : 0x80u, c == 0xED ? 0x9Fu : 0xBFu};
    }
    if (c >= 0xF0 && c <= 0xF4) {
        return {3, c == 0xF0 ? 0x90u : 0x80u, c == 0xF4 ? 0x8Fu : 0xBFu};
    }
    return {-1, 0, 0};
}

/*
 * The length of the well-formed character at p (end - p > 0 bytes) by
 * that rule, or 0 when the bytes there are not one.
 */
inline std::size_t utf8_sequence(const unsigned char *p, const unsigned char *end) noexcept
{
    utf8_lead lead = lead_of(p[0]);
    if (lead.more < 0 || end - p <= lead.more) {
        return 0;
    }
    if (lead.more > 0 && (p[1] < lead.low || p[1] > lead.high)) {
        return 0;
    }
    for (int k = 2; k <= lead.more; k++) {
        if ((p[k] & 0xC0) != 0x80) {
            return 0;
        }
    }
    return static_cast<std::size_t>(lead.more) + 1;
}

/* The UTF-8 of one code point, appended. */
void append_utf8(std::string &out, std::uint32_t c);

/*
 * A wide text of the driver manager in UTF-8: UTF-16 where SQLWCHAR has 2
 * bytes (unixODBC), code points where it has 4 (iODBC).
 */
std::string wide_to_utf8(const SQLWCHAR *text, std::size_t units);

/*
 * Drops the start of a UTF-8 character that a text cut at its buffer
 * ends with, which would otherwise read as stray bytes.
 */
void drop_cut_character(std::string &text);

/*
 * Texts longer than this cannot be a Tcl 8.6 string (lengths are int);
 * under Tcl 9 the same bound holds, as Tcl's conversions count in int.
 */
const size_t max_tcl_length = 0x7ffffffe;
extern const char too_long_message[]; /* "value too long for a Tcl string" */

/*
 * A new, unshared string object of the given length whose bytes the
 * caller fills; asks Tcl for the memory without panicking. Throws
 * tclError for a length Tcl cannot hold and std::bad_alloc when the
 * memory is not there.
 */
Tcl_Obj *attempt_text_obj(size_t length);
char *grow_text_obj(Tcl_Obj *obj, size_t length);

/*
 * Frees an object that nobody took when the scope is left by a throw.
 */
class unclaimed_obj {
  public:
    explicit unclaimed_obj(Tcl_Obj *made) : obj(made) {}
    ~unclaimed_obj()
    {
        if (obj != nullptr) {
            Tcl_IncrRefCount(obj);
            Tcl_DecrRefCount(obj);
        }
    }
    unclaimed_obj(const unclaimed_obj &) = delete;
    unclaimed_obj &operator=(const unclaimed_obj &) = delete;
    Tcl_Obj *claim()
    {
        Tcl_Obj *o = obj;
        obj = nullptr;
        return o;
    }

  private:
    Tcl_Obj *obj;
};

/*
 * Texts across the ODBC boundary: real UTF-8 on the driver's side, Tcl's
 * own form on the script's. A text whose bytes are the same in both
 * (ASCII, characters up to U+FFFF, and under Tcl 9 those beyond too)
 * passes without a copy.
 */
bool same_in_both_forms(const char *text, size_t length) noexcept;

/* A script's text converted to real UTF-8. */
std::string real_utf8(const char *text, size_t length);

/*
 * A script's text converted to the driver's form: real UTF-8, or on
 * Windows the process's ANSI code page when that is not UTF-8 (text.cpp),
 * where a text it cannot hold is refused (msgError).
 */
std::string driver_form(const char *text, size_t length);

/*
 * The text itself when it needs no conversion, else its conversion kept in
 * storage; length becomes the result's length.
 */
const char *for_driver(const char *text, size_t &length, std::string &storage);

/*
 * A script's text (Tcl's form, NUL-terminated) as the driver must get it.
 * Lives as long as the call that uses it; c_str() is NUL-terminated and
 * size() counts a NUL that the text holds (Tcl's C0 80 becomes one byte).
 */
class driver_text {
  public:
    explicit driver_text(const char *tcl_text);
    driver_text(const driver_text &) = delete;
    driver_text &operator=(const driver_text &) = delete;
    const char *c_str() const { return text; }
    SQLCHAR *sql() const { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)); }
    size_t size() const { return length; }

  private:
    const char *text;
    size_t length;
    std::string converted;
};

/*
 * A driver's text of known length as a new string object (refcount 0).
 * Throws tclError or std::bad_alloc rather than letting Tcl panic.
 *
 * Most values of a result are short ASCII texts: those are told apart
 * here, inline, eight bytes at a time, and made at once; every other
 * text goes to general_text_obj (text.cpp).
 */
Tcl_Obj *general_text_obj(const char *bytes, size_t length);
Tcl_Obj *converted_text_obj(const char *bytes, size_t length);

/* True when every byte of the 8 at p is 01..7F: no NUL, no high bit. */
inline bool plain_ascii_word(const char *p) noexcept
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return ((word | (word - 0x0101010101010101ULL)) & 0x8080808080808080ULL) == 0;
}

/* The same for the 4 bytes at p. */
inline bool plain_ascii_half(const char *p) noexcept
{
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return ((word | (word - 0x01010101U)) & 0x80808080U) == 0;
}

/*
 * True when the text is ASCII without NUL, which has the same bytes in
 * both forms (same_in_both_forms says so too). The last word of a text
 * is read overlapping the one before.
 */
inline bool plain_ascii(const char *text, size_t length) noexcept
{
    if (length < 8) {
        if (length >= 4) {
            return plain_ascii_half(text) && plain_ascii_half(text + length - 4);
        }
        for (size_t i = 0; i < length; i++) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == 0 || c >= 0x80) {
                return false;
            }
        }
        return true;
    }
    const char *last = text + length - 8;
    for (const char *p = text; p < last; p += 8) {
        if (!plain_ascii_word(p)) {
            return false;
        }
    }
    return plain_ascii_word(last);
}

inline Tcl_Obj *tcl_text_obj(const char *bytes, size_t length)
{
    if (length < 4096 && plain_ascii(bytes, length)) {
        return Tcl_NewStringObj(bytes, static_cast<Tcl_Size>(length));
    }
    return general_text_obj(bytes, length);
}

/*
 * A driver's NUL-terminated text in Tcl's form, for the string interface
 * (Tcl_AppendElement, Tcl_AppendResult); valid while the object lives.
 */
class tcl_text {
  public:
    explicit tcl_text(const char *driver_bytes);
    ~tcl_text();
    tcl_text(const tcl_text &) = delete;
    tcl_text &operator=(const tcl_text &) = delete;
    const char *c_str() const { return text; }
    char *str() const { return const_cast<char *>(text); }

  private:
    const char *text;
    bool dstring_used;
    Tcl_DString dstring;
};

#endif /* PELMARA_TEXT_H */
