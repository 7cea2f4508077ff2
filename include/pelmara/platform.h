/*
 * platform.h --
 *
 *	What differs between the systems, driver managers and Tcls that
 *	Pelmara is built for, decided here once: the headers each system
 *	needs before ODBC's, the driver manager of the build, and the
 *	names Tcl 9 brought, given to Tcl 8.6. Code elsewhere asks these
 *	names and never tests a system, a driver manager or a Tcl version
 *	itself.
 */

#ifndef PELMARA_PLATFORM_H
#define PELMARA_PLATFORM_H

#ifndef ODBCVER
#define ODBCVER 0x0250
#endif

/*
 * Windows' ODBC headers use the types of <windows.h> without including it.
 * Only the core of it, and without its min and max macros, which would
 * replace std::min and std::max.
 */
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <sql.h>
#include <sqlext.h>
#include <tcl.h>

#include <climits>

/*
 * The driver manager. The build names it (CMake defines PELMARA_IODBC for
 * iODBC); on Windows it is the system's own, elsewhere unixODBC by
 * default.
 */
namespace platform {
#ifdef PELMARA_IODBC
constexpr bool iodbc = true;
#else
constexpr bool iodbc = false;
#endif
#ifdef _WIN32
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif
} // namespace platform

/*
 * One source for Tcl 8.6 and Tcl 9: the names that Tcl 9 brought, given to
 * 8.6 as what they are there. Tcl_Size is the type of Tcl's lengths (int
 * in 8.6, ptrdiff_t in 9); a free procedure (Tcl_FreeProc) takes char *
 * in 8.6 and void * in 9. tcl9 tells the one difference of texts: under
 * Tcl 9 a character beyond U+FFFF is its four bytes of real UTF-8.
 */
#ifndef TCL_SIZE_MAX
#ifndef Tcl_Size
typedef int Tcl_Size;
#endif
#define TCL_SIZE_MAX INT_MAX
#endif
#if TCL_MAJOR_VERSION < 9
typedef char *tcl_free_data;
#else
typedef void *tcl_free_data;
#endif

namespace platform {
constexpr bool tcl9 = TCL_MAJOR_VERSION >= 9;
} // namespace platform

#endif /* PELMARA_PLATFORM_H */
