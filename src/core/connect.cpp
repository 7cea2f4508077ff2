/*
 * connect.cpp --
 *
 *	odbc_connect, which opens a connection and creates its connection
 *	command, and odbc_disconnect, the command's delete procedure.
 */

#include "pelmara.h"

/*
 *----------------------------------------------------------------------
 *
 * release_attempt --
 *
 *	Frees what a failed connection attempt allocated.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Closes the connection when it was opened, frees the connection
 *	handle, if any, and the record.
 *
 *----------------------------------------------------------------------
 */

/*
 * Frees the record once nothing uses it any more. Buffers of bound
 * columns go with it: the statement that could write into them has been
 * dropped.
 */
static void free_record(tcl_free_data data)
{
    state *st = reinterpret_cast<state *>(data);
    free_column_buffers(st->bound);
    Tcl_Free(data);
}

static void release_attempt(state *st, bool connected) noexcept
{
    if (connected) {
        SQLDisconnect(st->hdbc);
    }
    if (st->hdbc != SQL_NULL_HDBC) {
        SQLFreeConnect(st->hdbc);
    }
    Tcl_Free(reinterpret_cast<char *>(st));
}

/*
 *----------------------------------------------------------------------
 *
 * odbc_connect --
 *
 *	odbc_connect command-name DSN-string
 *
 *	Opens a connection from an ODBC connection string and creates the
 *	connection command.
 *
 * Results:
 *	TCL_OK with the command name as result, or TCL_ERROR with the
 *	usage message or the driver's diagnostic.
 *
 * Side effects:
 *	On success a connection with one statement handle is open and the
 *	command exists (replacing any command of that name). On failure,
 *	including a statement handle that cannot be allocated, nothing is
 *	left behind.
 *
 *----------------------------------------------------------------------
 */

int odbc_connect(ClientData, Tcl_Interp *interp, int argc, const char *argv[])
{
    state *st = reinterpret_cast<state *>(Tcl_Alloc(sizeof(state)));
    st->hdbc = SQL_NULL_HDBC;
    st->hstmt = SQL_NULL_HSTMT;
    st->result = def_result_var;
    st->unsettled = 0;
    st->busy = 0;
    st->bound = nullptr;

    int code;
    bool connected = false;
    try {
        if (argc != 3) {
            throw argsError("command-name DSN-string");
        }
        SQLAllocConnect(henv, &st->hdbc);

        SQLCHAR completed[400];
        SQLSMALLINT completed_len = 0;
        /*
         * There is no window to show a dialog in: the driver is asked for
         * none, and reports what the string lacks or what went wrong (asked
         * to complete the string, MariaDB's driver reports every refusal as
         * "Dialog failed").
         */
        SQLHWND no_window = nullptr;
        driver_text connection_string(argv[2]);
        SQLRETURN rc = SQLDriverConnect(st->hdbc, no_window, connection_string.sql(), SQL_NTS,
                                        completed, sizeof completed, &completed_len,
                                        SQL_DRIVER_NOPROMPT);
        if (!sql_ok(rc)) {
            throw sqlError(SQLERR_CONNECTION);
        }
        connected = true;

        /*
         * A connection without its statement could run nothing: every
         * method would fail. Refuse it here, with the driver's reason.
         */
        if (!sql_ok(SQLAllocStmt(st->hdbc, &st->hstmt))) {
            st->hstmt = SQL_NULL_HSTMT;
            throw sqlError(SQLERR_CONNECTION);
        }
        Tcl_CreateCommand(interp, argv[1], odbc_command, st, odbc_disconnect);
        set_result_copy(interp, argv[1]);
        return TCL_OK;
    } catch (const sqlError &e) {
        code = e.explain(interp, st);
    } catch (const argsError &e) {
        code = e.explain(interp, argv[0]);
    } catch (...) {
        code = explain_exception(interp, nullptr);
    }
    release_attempt(st, connected);
    return code;
}

/*
 *----------------------------------------------------------------------
 *
 * odbc_disconnect --
 *
 *	Delete procedure of every connection command.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Drops the statement, closes and frees the connection, and frees
 *	the record (at once, or when the call of the command that is
 *	running, if any, has returned). A driver that refuses to disconnect because a manual-commit
 *	transaction is open gets that transaction rolled back and is asked
 *	again, so no server session or lock outlives the command.
 *
 *----------------------------------------------------------------------
 */

void odbc_disconnect(ClientData clientData)
{
    state *st = static_cast<state *>(clientData);

    SQLFreeStmt(st->hstmt, SQL_DROP);
    if (!sql_ok(SQLDisconnect(st->hdbc))) {
        SQLTransact(henv, st->hdbc, SQL_ROLLBACK);
        SQLDisconnect(st->hdbc);
    }
    SQLFreeConnect(st->hdbc);
    st->hstmt = SQL_NULL_HSTMT;
    st->hdbc = SQL_NULL_HDBC;
    Tcl_EventuallyFree(st, free_record);
}
