/*
 * connect.cpp --
 *
 *	odbc_connect, which opens a connection and creates its connection
 *	command, and odbc_disconnect, the command's delete procedure.
 */

#include <cstring>

#include "pelmara.h"

#ifndef _WIN32
#include <langinfo.h>
#include <locale.h>

/*
 *----------------------------------------------------------------------
 *
 * find_utf8_ctype, utf8_ctype --
 *
 *	A locale whose character type is UTF-8, made once per process:
 *	C.UTF-8 where it exists, else another common UTF-8 locale, else the
 *	environment's own locale when that is UTF-8.
 *
 * Results:
 *	The locale, or (locale_t) 0 when the system has none.
 *
 * Side effects:
 *	The first call makes the locale; it is kept until the process ends.
 *
 *----------------------------------------------------------------------
 */

static locale_t find_utf8_ctype() noexcept
{
    static const char *const names[] = {"C.UTF-8", "C.utf8", "en_US.UTF-8", ""};
    for (const char *name : names) {
        locale_t loc = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
        if (loc != static_cast<locale_t>(0)) {
            if (std::strcmp(nl_langinfo_l(CODESET, loc), "UTF-8") == 0) {
                return loc;
            }
            freelocale(loc);
        }
    }
    return static_cast<locale_t>(0);
}

static locale_t utf8_ctype() noexcept
{
    static const locale_t loc = find_utf8_ctype();
    return loc;
}

/*
 * Whether allocate_connection allocates under a UTF-8 codeset. Not under
 * iODBC, which converts with the locale of each call rather than of the
 * connection, and hands an ANSI driver's messages to SQLError untouched.
 */
bool connections_in_utf8() noexcept
{
    return !platform::iodbc && utf8_ctype() != static_cast<locale_t>(0);
}

/*
 *----------------------------------------------------------------------
 *
 * allocate_connection --
 *
 *	Allocates a connection handle while this thread's character type
 *	is UTF-8. unixODBC fixes, when it allocates a connection, the
 *	character set of the application's side of every conversion it
 *	makes for that connection (its diagnostics, above all, which it
 *	keeps as UCS-2) from the codeset of the locale at that moment. The
 *	extension speaks UTF-8 to the driver manager whatever the locale,
 *	so that is the codeset it must see: under LANG=C it would take the
 *	driver's bytes for ASCII and keep them one byte per character.
 *	Only this thread's locale changes, and only for the call.
 *
 * Results:
 *	What SQLAllocConnect returns.
 *
 * Side effects:
 *	*hdbc is the new handle.
 *
 *----------------------------------------------------------------------
 */

static SQLRETURN allocate_connection(SQLHDBC *hdbc) noexcept
{
    if (!connections_in_utf8()) {
        return SQLAllocConnect(henv, hdbc);
    }
    locale_t previous = uselocale(utf8_ctype());
    SQLRETURN rc = SQLAllocConnect(henv, hdbc);
    uselocale(previous);
    return rc;
}

#else

/*
 * Windows' driver manager converts an ANSI application's texts with the
 * process's ANSI code page, which no locale of the thread changes: the
 * extension speaks that code page to it (text.cpp) and reads diagnostics
 * through the ANSI calls.
 */
bool connections_in_utf8() noexcept
{
    return false;
}

static SQLRETURN allocate_connection(SQLHDBC *hdbc) noexcept
{
    return SQLAllocConnect(henv, hdbc);
}

#endif /* _WIN32 */

namespace {

/*
 * The connections open in the process, so that an unload frees each
 * before the environment: a driver manager refuses to free an
 * environment that still has connections, and iODBC then keeps an error
 * record of its own. Connections of several threads' interpreters share
 * the list.
 */
connection *open_connections = nullptr;
TCL_DECLARE_MUTEX(open_connections_lock)

void note_open(connection *conn) noexcept
{
    Tcl_MutexLock(&open_connections_lock);
    conn->next_open = open_connections;
    if (open_connections != nullptr) {
        open_connections->prev_open = conn;
    }
    open_connections = conn;
    Tcl_MutexUnlock(&open_connections_lock);
}

void note_closed(connection *conn) noexcept
{
    Tcl_MutexLock(&open_connections_lock);
    if (conn->prev_open != nullptr) {
        conn->prev_open->next_open = conn->next_open;
    } else if (open_connections == conn) {
        open_connections = conn->next_open;
    }
    if (conn->next_open != nullptr) {
        conn->next_open->prev_open = conn->prev_open;
    }
    conn->prev_open = conn->next_open = nullptr;
    Tcl_MutexUnlock(&open_connections_lock);
}

/*
 * Closes a connection's session and frees its handles; a driver that
 * refuses to disconnect because a manual-commit transaction is open gets
 * that transaction rolled back and is asked again, so no server session
 * or lock outlives it.
 */
void close_session(connection *conn) noexcept
{
    if (conn->hstmt != SQL_NULL_HSTMT) {
        SQLFreeStmt(conn->hstmt, SQL_DROP);
    }
    if (!sql_ok(SQLDisconnect(conn->hdbc))) {
        SQLTransact(henv, conn->hdbc, SQL_ROLLBACK);
        SQLDisconnect(conn->hdbc);
    }
    SQLFreeConnect(conn->hdbc);
    conn->hstmt = SQL_NULL_HSTMT;
    conn->hdbc = SQL_NULL_HDBC;
}

/*
 * Frees the record once nothing uses it any more. Buffers of bound
 * columns go with it: the statement that could write into them has been
 * dropped.
 */
void free_record(tcl_free_data data)
{
    connection *conn = reinterpret_cast<connection *>(data);
    free_column_buffers(conn->bound);
    delete conn;
}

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

void release_attempt(connection *conn, bool connected) noexcept
{
    if (connected) {
        SQLDisconnect(conn->hdbc);
    }
    if (conn->hdbc != SQL_NULL_HDBC) {
        SQLFreeConnect(conn->hdbc);
    }
    delete conn;
}

} // namespace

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
    connection *st = new connection;
    st->result = def_result_var;
    st->interp = interp;

    int code;
    bool connected = false;
    try {
        if (argc != 3) {
            throw argsError("command-name DSN-string");
        }
        allocate_connection(&st->hdbc);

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
        note_open(st);
        Tcl_CreateObjCommand(interp, argv[1], odbc_command, st, odbc_disconnect);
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
 *	Drops the prepared statements and deletes their commands, drops
 *	the connection's statement, closes and frees the connection, and
 *	frees the record (at once, or when the call of the command that is
 *	running, if any, has returned). A driver that refuses to disconnect
 *	because a manual-commit transaction is open gets that transaction
 *	rolled back and is asked again, so no server session or lock
 *	outlives the command.
 *
 *----------------------------------------------------------------------
 */

void odbc_disconnect(ClientData clientData)
{
    connection *conn = static_cast<connection *>(clientData);

    /* Nothing may start on the connection while it goes (delete traces). */
    conn->busy = 1;
    drop_statements(conn);
    note_closed(conn);
    close_session(conn);
    Tcl_EventuallyFree(conn, free_record);
}

/*
 *----------------------------------------------------------------------
 *
 * close_open_connections --
 *
 *	Frees the handles of every connection still open as the library
 *	is unloaded (a script that ends with connections open), so that
 *	the environment is freed after them. Their commands and records
 *	stay: no interpreter runs them any more.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Each connection's statements and its own statement are dropped,
 *	its session closed and its handle freed.
 *
 *----------------------------------------------------------------------
 */

void close_open_connections() noexcept
{
    Tcl_MutexLock(&open_connections_lock);
    connection *conn = open_connections;
    open_connections = nullptr;
    Tcl_MutexUnlock(&open_connections_lock);
    while (conn != nullptr) {
        connection *next = conn->next_open;
        conn->prev_open = conn->next_open = nullptr;
        conn->busy = 1;
        forget_statements(conn);
        close_session(conn);
        conn = next;
    }
}
