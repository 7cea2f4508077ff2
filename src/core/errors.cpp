/*
 * errors.cpp --
 *
 *	The reports of the error classes. Each explain() writes the
 *	interpreter result (and, for a failed ODBC call, the error code),
 *	performs the cleanup its thrower asked for and returns TCL_ERROR.
 */

#include <cstring>

#include "pelmara.h"

/*
 * What a failure reports when the driver manager holds no diagnostic
 * record for it: SQLError then writes neither buffer, so both get texts
 * of our own rather than whatever the buffers held.
 */
static const char no_diag_state[] = "S1000";
static const char no_diag_message[] = "ODBC call failed and the driver gave no diagnostic";

/*
 * A record without a connection handle: its command was deleted by a
 * script that ran inside the call (a variable trace), or the handle could
 * never be allocated.
 */
static const char closed_state[] = "08003";
static const char closed_message[] = "connection not open";

/*
 *----------------------------------------------------------------------
 *
 * sqlError::explain --
 *
 *	Reports a failed ODBC call through its first diagnostic record.
 *
 * Results:
 *	TCL_ERROR.
 *
 * Side effects:
 *	The interpreter result becomes the driver's message and the error
 *	code its SQLSTATE. Afterwards the statement's cursor is closed
 *	and/or its parameters are reset, as the flags say.
 *
 *----------------------------------------------------------------------
 */

int sqlError::explain(Tcl_Interp *interp, state *st) const
{
    SQLHSTMT hstmt = (st == nullptr || (flags & SQLERR_CONNECTION)) ? SQL_NULL_HSTMT : st->hstmt;
    SQLHDBC hdbc = (st == nullptr) ? SQL_NULL_HDBC : st->hdbc;
    SQLCHAR sqlstate[10] = "";
    SQLCHAR msg[511] = "";
    SQLINTEGER native_err = 0;
    SQLSMALLINT cb = 0;

    SQLRETURN rc = SQLError(henv, hdbc, hstmt, sqlstate, &native_err, msg, sizeof msg, &cb);
    sqlstate[sizeof sqlstate - 1] = '\0';
    msg[sizeof msg - 1] = '\0';
    if (sql_ok(rc)) {
        set_result_copy(interp, reinterpret_cast<char *>(msg));
        Tcl_SetErrorCode(interp, reinterpret_cast<char *>(sqlstate), nullptr);
    } else if (st != nullptr && st->hdbc == SQL_NULL_HDBC) {
        set_result_copy(interp, closed_message);
        Tcl_SetErrorCode(interp, closed_state, nullptr);
    } else {
        set_result_copy(interp, no_diag_message);
        Tcl_SetErrorCode(interp, no_diag_state, nullptr);
    }
    if (flags & SQLERR_CLOSE_CURSOR) {
        free_statement(st, SQLERR_CLOSE_CURSOR);
    }
    if (flags & SQLERR_RESET_PARAMS) {
        free_statement(st, SQLERR_RESET_PARAMS);
    }
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * argsError::explain --
 *
 *	Reports a wrong number of arguments.
 *
 * Results:
 *	TCL_ERROR.
 *
 * Side effects:
 *	Appends the usage message, naming the command as invoked.
 *
 *----------------------------------------------------------------------
 */

int argsError::explain(Tcl_Interp *interp, const char *command) const
{
    Tcl_AppendResult(interp, "wrong # args: should be \"", command, " ", msg, "\"", nullptr);
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * msgError::explain --
 *
 *	Reports a fixed message.
 *
 * Results:
 *	TCL_ERROR.
 *
 * Side effects:
 *	Appends the message to the interpreter result.
 *
 *----------------------------------------------------------------------
 */

int msgError::explain(Tcl_Interp *interp) const
{
    Tcl_AppendResult(interp, msg, nullptr);
    return TCL_ERROR;
}
