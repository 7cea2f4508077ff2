/*
 * code_page.cpp --
 *
 *	Texts in Windows' ANSI code page. The driver manager reads an ANSI
 *	application's texts in the process's ANSI code page, and converts
 *	them with it for a Unicode driver. When that code page is UTF-8 (a
 *	process whose manifest asks for it), texts cross as everywhere
 *	else. Under any other, the driver's form is that code page: a
 *	script's text is converted to it exactly, and one holding a
 *	character that the code page cannot hold is refused with an error
 *	instead of being changed; a driver's text is read in it, and one
 *	that is not valid there is an error too. Built on Windows only.
 */

#include <climits>
#include <string>

#include "pelmara.h"
#include "core/code_page.h"

namespace {

/* The process's ANSI code page, which does not change while it runs. */
UINT ansi_code_page() noexcept
{
    static const UINT page = GetACP();
    return page;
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

} // namespace

/*
 * Real UTF-8 in the ANSI code page, exactly; msgError when the code page
 * cannot hold it (or it is not UTF-8: a lone surrogate of Tcl 8.6).
 */
std::string code_page::from_utf8(std::string utf8)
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
std::string code_page::to_utf8(const char *text, size_t length, bool strict)
{
    std::string out;
    if (!recode(text, length, ansi_code_page(), strict ? MB_ERR_INVALID_CHARS : 0, CP_UTF8, out)) {
        throw tclError(ansi_message(false));
    }
    return out;
}


bool code_page::in_use() noexcept
{
    static const bool ansi = ansi_code_page() != CP_UTF8;
    return ansi;
}
