/*
 * nesting.cpp --
 *
 *	Whether a method may start on a handle of a connection while others
 *	run: a script run from inside a method (a loop's body, a variable
 *	trace) may run a method of another handle of the same connection,
 *	a statement inside another statement's loop, when the driver allows
 *	that many active statements at once.
 */

#include "pelmara.h"

const char busy_message[] = "connection is busy";

namespace {

/*
 * How many statements the driver allows to be active at once on the
 * connection (SQL_ACTIVE_STATEMENTS; 0 for no limit), asked once, the
 * first time a second handle starts while one runs. A driver that cannot
 * tell is taken to allow one.
 */
int active_limit(connection *conn)
{
    if (conn->active_limit < 0) {
        SQLUSMALLINT limit = 1;
        if (!sql_ok(SQLGetInfo(conn->hdbc, SQL_ACTIVE_STATEMENTS, &limit, sizeof limit,
                               nullptr))) {
            limit = 1;
        }
        conn->active_limit = limit;
    }
    return conn->active_limit;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * refused_as_busy --
 *
 *	Decides whether a method may start on handle, a handle of conn (its
 *	own statement or a prepared statement's): not while the connection
 *	closes, nor while a method of the same handle runs (its cursor is
 *	in use), nor while methods of other handles run unless the driver
 *	allows one more active statement.
 *
 * Results:
 *	True, with "connection is busy" as the interpreter's result, when
 *	the method is refused.
 *
 * Side effects:
 *	The first time a handle starts while another runs, the driver is
 *	asked for its limit (SQLGetInfo).
 *
 *----------------------------------------------------------------------
 */

bool refused_as_busy(Tcl_Interp *interp, connection *conn, const statement_handle *handle)
{
    bool refused = conn->busy || handle->running;
    if (!refused && conn->active > 0) {
        int limit = active_limit(conn);
        refused = limit != 0 && conn->active >= limit;
    }
    if (refused) {
        Tcl_AppendResult(interp, busy_message, nullptr);
    }
    return refused;
}
