/*
 * entry.cpp --
 *
 *	The library's entry point and its init function. The process-wide
 *	ODBC environment is allocated when the shared object is mapped into
 *	the process and freed when it is unmapped; Pelmara_Init registers the
 *	package commands in each interpreter that loads the library.
 */

#include <cstdint>

#include "pelmara.h"

#ifndef PELMARA_VERSION
#define PELMARA_VERSION "0.1"
#endif

SQLHENV henv = SQL_NULL_HENV;
const char *const def_result_var = "sqlres";

/*
 * Reasons that the loader passes to DllEntryPoint.
 */
enum {
    DLL_PROCESS_DETACH = 0,
    DLL_PROCESS_ATTACH = 1,
    DLL_THREAD_ATTACH = 2,
    DLL_THREAD_DETACH = 3
};

/*
 *----------------------------------------------------------------------
 *
 * DllEntryPoint --
 *
 *	Load and unload notification of the library.
 *
 * Results:
 *	Always 1, so loading never fails on this account.
 *
 * Side effects:
 *	On process attach, allocates henv and fills the function name
 *	table; on process detach, frees henv. Thread notifications are
 *	ignored.
 *
 *----------------------------------------------------------------------
 */

extern "C" int DllEntryPoint(void * /*instance*/, std::uint32_t fdwReason, void * /*reserved*/)
{
    switch (fdwReason) {
    case DLL_PROCESS_ATTACH:
        SQLAllocEnv(&henv);
        initialize();
        break;
    case DLL_PROCESS_DETACH:
        SQLFreeEnv(henv);
        henv = SQL_NULL_HENV;
        break;
    default:
        break;
    }
    return 1;
}

/*
 * Linux has no entry point for shared objects; a constructor and a
 * destructor of the object stand in for the loader's attach and detach
 * notifications. The constructor runs before Tcl's load can look up
 * Pelmara_Init, so henv exists before any interpreter calls in.
 */

__attribute__((constructor)) static void library_attach()
{
    DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) static void library_detach()
{
    DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr);
}

/*
 *----------------------------------------------------------------------
 *
 * Pelmara_Init --
 *
 *	Init function that Tcl's load calls for each interpreter.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR when the interpreter's stubs table cannot be
 *	used (an incompatible Tcl). A build is for the Tcl whose headers
 *	it was compiled with: 8.6 (8.6 up to but not including 9) or 9.
 *
 * Side effects:
 *	Registers odbc_connect, odbc_datasources, odbc_drivers and
 *	pelmara::counters and provides the package pelmara.
 *
 *----------------------------------------------------------------------
 */

extern "C" __attribute__((visibility("default"))) int Pelmara_Init(Tcl_Interp *interp)
{
    if (Tcl_InitStubs(interp, TCL_VERSION, 0) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_CreateCommand(interp, "odbc_connect", odbc_connect, nullptr, nullptr);
    Tcl_CreateCommand(interp, "odbc_datasources", odbc_datasources, nullptr, nullptr);
    Tcl_CreateCommand(interp, "odbc_drivers", odbc_drivers, nullptr, nullptr);
    Tcl_CreateCommand(interp, "::pelmara::counters", delivery_counters, nullptr, nullptr);
    return Tcl_PkgProvide(interp, "pelmara", PELMARA_VERSION);
}
