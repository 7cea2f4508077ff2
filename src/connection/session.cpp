/*
 * session.cpp --
 *
 *	What a connection holds for all its statements beside the options of
 *	configure: the transaction isolation level (SQL_TXN_ISOLATION, the
 *	method isolation) and a query timeout (SQL_QUERY_TIMEOUT of each
 *	statement handle, the method timeout).
 */

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pelmara.h"

/* ODBC 2's level of row versions, which ODBC 3's headers leave out. */
#ifndef SQL_TXN_VERSIONING
#define SQL_TXN_VERSIONING 0x00000010L
#endif

namespace {

/*
 * The isolation levels and their words, in the order of the bad-level
 * message; the last, ODBC 2's versioning, is read only: unixODBC refuses
 * to set it.
 */
const struct {
    const char *word;
    SQLUINTEGER level;
} isolation_levels[] = {
    {"readuncommitted", SQL_TXN_READ_UNCOMMITTED},
    {"readcommitted", SQL_TXN_READ_COMMITTED},
    {"repeatableread", SQL_TXN_REPEATABLE_READ},
    {"serializable", SQL_TXN_SERIALIZABLE},
    {"versioning", SQL_TXN_VERSIONING},
};
const size_t settable_levels = 4;

const char bad_level_message[] = "bad isolation level \"%s\", must be: readuncommitted, "
                                 "readcommitted, repeatableread, serializable";
const char bad_timeout_message[] = "expected a number of seconds but got \"%s\"";

/* A message with one word in it, as the interpreter's result. */
int refuse(Tcl_Interp *interp, const char *format, const char *word)
{
    Tcl_SetObjResult(interp, Tcl_ObjPrintf(format, word));
    return TCL_ERROR;
}

/* The word of a level that the driver reports; unknown for none of them. */
const char *level_word(SQLUINTEGER level)
{
    for (const auto &entry : isolation_levels) {
        if (entry.level == level) {
            return entry.word;
        }
    }
    return "unknown";
}

/* A whole number of seconds that ODBC can hold, or false. */
bool parse_seconds(const char *text, SQLULEN *seconds)
{
    if (*text < '0' || *text > '9') {
        return false;
    }
    errno = 0;
    char *end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 0xffffffffULL) {
        return false;
    }
    *seconds = static_cast<SQLULEN>(value);
    return true;
}

} // namespace

/*
 * conn isolation ?level?
 *
 * Without level, the connection's transaction isolation level as the
 * driver reports it now: readuncommitted, readcommitted, repeatableread,
 * serializable, versioning, or unknown. With level (one of the first
 * four), sets it for the transactions that begin after.
 */
int method_isolation(connection *conn, Tcl_Interp *interp, int argc, const char *argv[])
{
    if (argc > 3) {
        throw argsError("isolation ?level?");
    }
    if (argc == 2) {
        SQLULEN level = 0;
        if (!sql_ok(SQLGetConnectOption(conn->hdbc, SQL_TXN_ISOLATION, &level))) {
            throw sqlError(SQLERR_CONNECTION);
        }
        set_result_copy(interp, level_word(static_cast<SQLUINTEGER>(level)));
        return TCL_OK;
    }
    for (size_t i = 0; i < settable_levels; i++) {
        const auto &entry = isolation_levels[i];
        if (std::strcmp(entry.word, argv[2]) == 0) {
            if (!sql_ok(SQLSetConnectOption(conn->hdbc, SQL_TXN_ISOLATION, entry.level))) {
                throw sqlError(SQLERR_CONNECTION);
            }
            return TCL_OK;
        }
    }
    return refuse(interp, bad_level_message, argv[2]);
}

/*
 * conn timeout ?seconds?
 *
 * Without seconds, the connection's query timeout (0, the default, for
 * none). With seconds, a whole number, sets it: each statement of the
 * connection, its prepared statements' included, gets it before its next
 * run (SQL_QUERY_TIMEOUT), and a statement that runs longer fails with
 * the driver's error.
 */
int method_timeout(connection *conn, Tcl_Interp *interp, int argc, const char *argv[])
{
    if (argc > 3) {
        throw argsError("timeout ?seconds?");
    }
    if (argc == 2) {
        Tcl_SetObjResult(interp, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(conn->timeout_wanted)));
        return TCL_OK;
    }
    SQLULEN seconds = 0;
    if (!parse_seconds(argv[2], &seconds)) {
        return refuse(interp, bad_timeout_message, argv[2]);
    }
    conn->timeout_wanted = seconds;
    set_statements_timeout(conn, seconds);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * apply_query_timeout --
 *
 *	Gives the driver the connection's query timeout for a statement
 *	handle, before it runs.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	SQLSetStmtOption(SQL_QUERY_TIMEOUT); throws sqlError when the
 *	driver refuses it, and the handle asks again before its next run.
 *
 *----------------------------------------------------------------------
 */

void apply_query_timeout(statement_handle *st)
{
    if (!sql_ok(SQLSetStmtOption(st->hstmt, SQL_QUERY_TIMEOUT, st->timeout_wanted))) {
        throw sqlError(0);
    }
    st->timeout_set = st->timeout_wanted;
}
