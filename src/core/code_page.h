/*
 * code_page.h --
 *
 *	The one difference of texts between Windows and the other systems:
 *	on Windows, unless the process's ANSI code page is UTF-8, texts
 *	cross to and from the driver manager in that code page
 *	(code_page.cpp). Elsewhere they cross in UTF-8, and nothing here
 *	does anything.
 */

#ifndef PELMARA_CODE_PAGE_H
#define PELMARA_CODE_PAGE_H

#include <cstddef>
#include <string>

namespace code_page {

#ifdef _WIN32
/* True when texts cross in an ANSI code page that is not UTF-8. */
bool in_use() noexcept;

/* Real UTF-8 in the code page, exactly; msgError when it cannot hold it. */
std::string from_utf8(std::string utf8);

/*
 * A driver's text in the code page as real UTF-8: strictly, for values
 * (tclError when it is not valid there); else, for messages and names,
 * with what is not valid read as the code page's default character.
 */
std::string to_utf8(const char *text, std::size_t length, bool strict);
#else
constexpr bool in_use() noexcept
{
    return false;
}
inline std::string from_utf8(std::string utf8)
{
    return utf8;
}
inline std::string to_utf8(const char *text, std::size_t length, bool)
{
    return std::string(text, length);
}
#endif

/* A driver's text as real UTF-8: the text itself, or its conversion. */
class as_utf8 {
  public:
    as_utf8(const char *text, std::size_t length, bool strict) : bytes(text), count(length)
    {
        if (in_use()) {
            converted = to_utf8(text, length, strict);
            bytes = converted.data();
            count = converted.size();
        }
    }
    as_utf8(const as_utf8 &) = delete;
    as_utf8 &operator=(const as_utf8 &) = delete;
    const char *data() const { return bytes; }
    std::size_t size() const { return count; }

  private:
    const char *bytes;
    std::size_t count;
    std::string converted;
};

} // namespace code_page

#endif /* PELMARA_CODE_PAGE_H */
