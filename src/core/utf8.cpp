/*
 * utf8.cpp --
 *
 *	UTF-8 made and mended for the driver manager's texts: a code point
 *	written as UTF-8, a wide text of the driver manager read as UTF-8,
 *	and a character cut at a buffer's end dropped. What is well-formed
 *	is decided by the one rule of text.h (lead_of, utf8_sequence).
 */

#include "pelmara.h"

namespace {

inline bool high_surrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool low_surrogate(std::uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

/* The UTF-8 of one character, appended. */
void append_utf8(std::string &out, std::uint32_t c)
{
    auto byte = [&out](std::uint32_t b) { out += static_cast<char>(static_cast<unsigned char>(b)); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}


/*
 *----------------------------------------------------------------------
 *
 * wide_to_utf8 --
 *
 *	Converts a wide text of the driver manager to UTF-8: UTF-16 where
 *	SQLWCHAR has 2 bytes (unixODBC), code points where it has 4
 *	(iODBC). A surrogate without its partner becomes U+FFFD, except
 *	for a high surrogate at the very end, the half of a pair that the
 *	driver manager cut at the buffer's end, which is dropped.
 *
 * Results:
 *	The text in UTF-8.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

std::string wide_to_utf8(const SQLWCHAR *text, size_t units)
{
    std::string out;
    for (size_t i = 0; i < units; i++) {
        std::uint32_t c = static_cast<std::uint32_t>(text[i]);
        if (sizeof(SQLWCHAR) == 2 && high_surrogate(c)) {
            if (i + 1 == units) {
                break;
            }
            std::uint32_t next = static_cast<std::uint32_t>(text[i + 1]);
            if (low_surrogate(next)) {
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                i++;
            }
        }
        if (high_surrogate(c) || low_surrogate(c) || c > 0x10FFFF) {
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
    return out;
}

/*
 * Drops the start of a UTF-8 character that a message cut at its buffer
 * ends with, which would otherwise read as stray bytes.
 */
void drop_cut_character(std::string &text)
{
    size_t n = text.size();
    size_t back = 0;
    while (back < 3 && back < n && (static_cast<unsigned char>(text[n - 1 - back]) & 0xC0) == 0x80) {
        back++;
    }
    if (back == n) {
        return;
    }
    utf8_lead lead = lead_of(static_cast<unsigned char>(text[n - 1 - back]));
    if (lead.more > 0 && static_cast<size_t>(lead.more) > back) {
        text.resize(n - 1 - back);
    }
}

