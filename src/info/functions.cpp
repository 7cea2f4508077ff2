/*
 * functions.cpp --
 *
 *	The table of ODBC function names by identifier, filled when the
 *	library is loaded, and the getfunctions method that lists the
 *	functions a driver supports.
 */

#include <cstdio>

#include "pelmara.h"

const char *api_fn[100];

namespace {

/* Names of identifiers 1 to 23 and 40 to 72, without the SQL prefix. */
const char *const core_names[] = {
    "allocconnect", "allocenv", "allocstmt", "bindcol", "cancel", "colattributes",
    "connect", "describecol", "disconnect", "error", "execdirect", "execute",
    "fetch", "freeconnect", "freeenv", "freestmt", "getcursorname", "numresultcols",
    "prepare", "rowcount", "setcursorname", "setparam", "transact",
};
const int first_core = 1;

const char *const extension_names[] = {
    "columns", "driverconnect", "getconnectoption", "getdata", "getfunctions",
    "getinfo", "getstmtoption", "gettypeinfo", "paramdata", "putdata",
    "setconnectoption", "setstmtoption", "specialcolumns", "statistics", "tables",
    "browseconnect", "columnprivileges", "datasources", "describeparam",
    "extendedfetch", "foreignkeys", "moreresults", "nativesql", "numparams",
    "paramoptions", "primarykeys", "procedurecolumns", "procedures", "setpos",
    "setscrolloptions", "tableprivileges", "drivers", "bindparameter",
};
const int first_extension = 40;

template <size_t N>
void store_names(const char *const (&names)[N], int first)
{
    for (size_t i = 0; i < N; i++) {
        api_fn[first + static_cast<int>(i)] = names[i];
    }
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * initialize --
 *
 *	Fills api_fn with the names of the ODBC 2 functions.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Sets the slots 1-23 and 40-72; the others stay null.
 *
 *----------------------------------------------------------------------
 */

void initialize()
{
    store_names(core_names, first_core);
    store_names(extension_names, first_extension);
}

/*
 * conn getfunctions
 *
 * Lists by name, in ascending identifier order, the functions that the
 * driver supports; an identifier without a name shows as "N-unknown".
 * Further words are ignored.
 */
int method_getfunctions(connection *conn, Tcl_Interp *interp, int, const char *[])
{
    SQLUSMALLINT exists[100] = {0};
    if (!sql_ok(SQLGetFunctions(conn->hdbc, SQL_API_ALL_FUNCTIONS, exists))) {
        throw sqlError(SQLERR_CONNECTION);
    }
    for (int i = 0; i < 100; i++) {
        if (!exists[i]) {
            continue;
        }
        if (api_fn[i] != nullptr) {
            Tcl_AppendElement(interp, api_fn[i]);
        } else {
            char unknown[sizeof "99-unknown"];
            std::snprintf(unknown, sizeof unknown, "%d-unknown", i);
            Tcl_AppendElement(interp, unknown);
        }
    }
    return TCL_OK;
}
