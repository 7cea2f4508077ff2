/*
 * command.cpp --
 *
 *	odbc_command, the command procedure of every connection command,
 *	with the connection's method table, and the methods that run SQL
 *	text and end transactions: execdirect, commit, rollback and
 *	nativesql.
 */

#include <cstring>

#include "dispatch.h"

namespace {

/*
 * The methods in the order in which their names are compared. Names are
 * matched exactly; there are no abbreviations. This order, like the
 * names, the usage texts and every message text, is interface: a new
 * method gets a new row, and no row moves.
 */
const method_entry<connection> methods[] = {
    {"execdirect", method_execdirect},
    {"commit", method_commit},
    {"rollback", method_rollback},
    {"cget", method_cget},
    {"configure", method_configure},
    {"getfunctions", method_getfunctions},
    {"gettypeinfo", catalog_method{call_gettypeinfo, any_count, nullptr}},
    {"nativesql", method_nativesql},
    {"tables", catalog_method{call_tables, 6, "tables qualifier owner name type"}},
    {"tableprivileges",
     catalog_method{call_tableprivileges, 5, "tableprivileges qualifier owner name"}},
    {"columns",
     catalog_method{call_columns, 6, "columns qualifier owner table-name column-name"}},
    {"columnprivileges",
     catalog_method{call_columnprivileges, 6,
                    "columnprivileges qualifier owner table-name column-name"}},
    {"statistics",
     catalog_method{call_statistics, 7,
                    "statistics qualifier owner table-name unique|all ensure|quick"}},
    {"foreignkeys",
     catalog_method{call_foreignkeys, 8,
                    "foreignkeys qualifier owner table-name foreign-qualifier foreign-owner "
                    "foreign-table"}},
    {"primarykeys", catalog_method{call_primarykeys, 5, "primarykeys qualifier owner table-name"}},
    {"procedures",
     catalog_method{call_procedures, 5, "procedures qualifier owner procedure-name"}},
    {"procedurecolumns",
     catalog_method{call_procedurecolumns, 6,
                    "procedurecolumns qualifier owner procedure-name column-name"}},
    {"specialcolumns",
     catalog_method{call_specialcolumns, 8,
                    "specialcolumns bestrowid|rowver qualifier owner table-name "
                    "currow|transaction|session nonulls|nullable"}},
    {"getinfo", method_getinfo},
    {"prepare", method_prepare},
    {"rows", method_rows},
    {"foreach", method_foreach},
    {"isolation", method_isolation},
    {"timeout", method_timeout},
    {"results", method_results},
};

/* Largest buffer that nativesql asks the driver to fill. */
const SQLINTEGER max_native_size = 1 << 28;

int end_transaction(connection *conn, SQLUSMALLINT type)
{
    if (!sql_ok(SQLTransact(henv, conn->hdbc, type))) {
        throw sqlError(SQLERR_CONNECTION);
    }
    return TCL_OK;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * odbc_command --
 *
 *	conn method ?params? ...
 *
 *	Command procedure of every connection command: selects the method
 *	by its exact name and runs it on the connection.
 *
 * Results:
 *	The method's code and result; TCL_ERROR with a report when the
 *	method fails or is unknown.
 *
 * Side effects:
 *	Whatever the method does.
 *
 *----------------------------------------------------------------------
 */

int odbc_command(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    connection *conn = static_cast<connection *>(clientData);
    if (refused_as_busy(interp, conn, conn)) {
        return TCL_ERROR;
    }
    in_call call(conn);
    return dispatch(methods, conn, conn, interp, objc, objv);
}

/*
 * conn execdirect sql-text ?value ...?
 *
 * Runs the text with the values bound as parameters 1, 2, ... and delivers
 * its outcome through get_results. The argument count is not checked.
 */
int method_execdirect(connection *conn, Tcl_Interp *interp, int argc, const char *argv[])
{
    run_direct(conn, sql_text{argv[2], nullptr}, parameter_values::as_text(argc - 3, argv + 3),
            after_run::reset_params);
    get_results(conn, interp);
    return TCL_OK;
}

/*
 * conn commit
 *
 * Commits the connection's transaction. Further words are ignored.
 */
int method_commit(connection *conn, Tcl_Interp *, int, const char *[])
{
    return end_transaction(conn, SQL_COMMIT);
}

/*
 * conn rollback
 *
 * Rolls the connection's transaction back. Further words are ignored.
 */
int method_rollback(connection *conn, Tcl_Interp *, int, const char *[])
{
    return end_transaction(conn, SQL_ROLLBACK);
}

/*
 * conn nativesql sql-statement
 *
 * Returns the driver's translation of the text, whole however long it is.
 */
int method_nativesql(connection *conn, Tcl_Interp *interp, int argc, const char *argv[])
{
    if (argc != 3) {
        throw argsError("nativesql sql-statement");
    }
    driver_text input(argv[2]);
    char first[2048];
    std::string larger;
    /*
     * SQLite's driver terminates the input, not the output, at the output
     * buffer's last byte: it would cut the script's own string there, or
     * write past its end. Each call gets a fresh copy of the input with
     * room for that stray terminator.
     */
    std::string scratch;
    auto translate = [conn, &input, &scratch](char *buf, SQLINTEGER size, SQLINTEGER *len) {
        scratch.assign(input.c_str(), input.size());
        scratch.resize(std::max(input.size(), static_cast<size_t>(size)) + 1, '\0');
        if (!sql_ok(SQLNativeSql(conn->hdbc, reinterpret_cast<SQLCHAR *>(&scratch[0]), SQL_NTS,
                                 reinterpret_cast<SQLCHAR *>(buf), size, len))) {
            throw sqlError(SQLERR_CONNECTION);
        }
    };
    const char *buf = read_whole_text<SQLINTEGER>(translate, first, sizeof first, max_native_size,
                                                  larger);
    Tcl_SetObjResult(interp, tcl_text_obj(buf, std::strlen(buf)));
    return TCL_OK;
}
