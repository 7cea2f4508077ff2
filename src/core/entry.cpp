/*
 * entry.cpp --
 *
 *	The library's load and unload notifications and its init function.
 *	The process-wide ODBC environment is allocated when the library is
 *	mapped into the process and freed when it is unmapped; Pelmara_Init
 *	registers the package commands in each interpreter that loads the
 *	library.
 *
 *	On Windows the loader tells the library through DllMain. Elsewhere a
 *	constructor and a destructor of the shared object stand in for it.
 *	Either way library_attach and library_detach run once each per
 *	process.
 */

#include "pelmara.h"

#ifndef PELMARA_VERSION
#define PELMARA_VERSION "0.1"
#endif

SQLHENV henv = SQL_NULL_HENV;
const char *const def_result_var = "sqlres";

namespace {

/*
 *----------------------------------------------------------------------
 *
 * library_attach, library_detach --
 *
 *	The library was mapped into the process, or is about to be
 *	unmapped.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	library_attach allocates henv and fills the function name table;
 *	library_detach frees every connection still open, then henv.
 *
 *----------------------------------------------------------------------
 */

void library_attach() noexcept
{
    SQLAllocEnv(&henv);
    initialize();
}

void library_detach() noexcept
{
    close_open_connections();
    if (henv != SQL_NULL_HENV) {
        SQLFreeEnv(henv);
        henv = SQL_NULL_HENV;
    }
}

/*
 * Tcl's exit handler: the connections still open when the process exits
 * through Tcl_Exit (a script that ends with them open) are closed before
 * the drivers' own libraries are finalized, which happens before the
 * library is unmapped. Registered once per process.
 */
void close_at_exit(ClientData) noexcept
{
    close_open_connections();
}

TCL_DECLARE_MUTEX(exit_handler_lock)
bool exit_handler_set = false;

void set_exit_handler()
{
    Tcl_MutexLock(&exit_handler_lock);
    if (!exit_handler_set) {
        Tcl_CreateExitHandler(close_at_exit, nullptr);
        exit_handler_set = true;
    }
    Tcl_MutexUnlock(&exit_handler_lock);
}

} // namespace

#ifdef _WIN32

/*
 *----------------------------------------------------------------------
 *
 * DllMain --
 *
 *	The Windows loader's notifications. MinGW's start-up code of the
 *	DLL runs the C++ constructors and then calls this.
 *
 * Results:
 *	TRUE, so loading never fails on this account.
 *
 * Side effects:
 *	Process attach and detach as library_attach and library_detach.
 *	At a detach because the process ends (reserved not null) other
 *	threads are gone already and the driver manager may be unloaded:
 *	the environment is left to the system then, as Windows asks of a
 *	DLL. Thread notifications are turned off.
 *
 *----------------------------------------------------------------------
 */

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(instance);
        library_attach();
        break;
    case DLL_PROCESS_DETACH:
        if (reserved == nullptr) {
            library_detach();
        }
        break;
    default:
        break;
    }
    return TRUE;
}

#else

/*
 * The constructor runs before Tcl's load can look up Pelmara_Init, so
 * henv exists before any interpreter calls in.
 */
__attribute__((constructor)) static void shared_object_loaded()
{
    library_attach();
}

__attribute__((destructor)) static void shared_object_unloaded()
{
    library_detach();
}

#endif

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
 *	Registers odbc_connect, odbc_datasources, odbc_drivers,
 *	pelmara::counters and pelmara::rowdict and provides the package
 *	pelmara; the first
 *	call in the process sets the exit handler that closes the
 *	connections left open.
 *
 *----------------------------------------------------------------------
 */

extern "C" DLLEXPORT int Pelmara_Init(Tcl_Interp *interp)
{
    if (Tcl_InitStubs(interp, TCL_VERSION, 0) == nullptr) {
        return TCL_ERROR;
    }
    set_exit_handler();
    Tcl_CreateCommand(interp, "odbc_connect", odbc_connect, nullptr, nullptr);
    Tcl_CreateCommand(interp, "odbc_datasources", odbc_datasources, nullptr, nullptr);
    Tcl_CreateCommand(interp, "odbc_drivers", odbc_drivers, nullptr, nullptr);
    Tcl_CreateCommand(interp, "::pelmara::counters", delivery_counters, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "::pelmara::rowdict", row_dict, nullptr, nullptr);
    return Tcl_PkgProvide(interp, "pelmara", PELMARA_VERSION);
}
