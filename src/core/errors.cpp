/*
 * errors.cpp --
 *
 *	The reports of the error classes. Each explain() writes the
 *	interpreter result (and, for a failed ODBC call, the error code),
 *	performs the cleanup its thrower asked for and returns TCL_ERROR.
 */

#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "pelmara.h"

#include <sqlucode.h>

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
 * A diagnostic record as it is reported: the SQLSTATE and the message in
 * real UTF-8 (or the driver's bytes, when they are not UTF-8).
 */
struct diagnostic {
    char state[6];
    std::string message;
    SQLINTEGER native = 0; /* the driver's own error number */
};

/*
 * Room for a message, in bytes; the wide call has room for the longest
 * message that unixODBC keeps (SQL_MAX_MESSAGE_LENGTH characters), so
 * that widened_bytes sees where it was cut. What does not fit is cut by
 * the driver manager.
 */
const SQLSMALLINT message_room = 511;
const SQLSMALLINT wide_room = SQL_MAX_MESSAGE_LENGTH + 1;

/*
 *----------------------------------------------------------------------
 *
 * widened_bytes --
 *
 *	Tells a message that the driver manager widened byte by byte.
 *	unixODBC keeps the messages of a driver that reports them in bytes
 *	as UCS-2, converted from the codeset of the connection (UTF-8, see
 *	allocate_connection). When that conversion fails it takes each byte
 *	for one character instead. From UTF-8 it fails on a character
 *	beyond U+FFFF, which UCS-2 cannot hold, on bytes that are not
 *	UTF-8, and on a message that it cut, at SQL_MAX_MESSAGE_LENGTH
 *	bytes, inside a character. So a text of characters below U+0100
 *	whose values, as bytes, are well-formed UTF-8 holding a character
 *	beyond U+FFFF, or that has exactly that length and holds any
 *	character beyond ASCII, is a driver's UTF-8 widened byte by byte:
 *	a conversion that succeeded leaves neither. Any other text is taken
 *	as the characters it is: a message is never judged by its
 *	characters alone ("Ã©" stays "Ã©").
 *
 * Results:
 *	True when the characters are the driver's bytes; whole is then the
 *	number of them that end a character (a cut one is left out).
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static bool widened_bytes(const SQLWCHAR *text, size_t units, size_t &whole)
{
    const bool cut = units >= SQL_MAX_MESSAGE_LENGTH;
    bool beyond_bmp = false, beyond_ascii = false;
    size_t i = 0;
    while (i < units) {
        std::uint32_t c = static_cast<std::uint32_t>(text[i]);
        utf8_lead lead = lead_of(c);
        if (c > 0xFF || lead.more < 0) {
            return false;
        }
        size_t more = static_cast<size_t>(lead.more);
        size_t k = 1;
        for (; k <= more && i + k < units; k++) {
            std::uint32_t b = static_cast<std::uint32_t>(text[i + k]);
            if (b < (k == 1 ? lead.low : 0x80) || b > (k == 1 ? lead.high : 0xBF)) {
                return false;
            }
        }
        if (k <= more) {
            /* The text ends inside a character: only where it was cut. */
            if (!cut) {
                return false;
            }
            beyond_ascii = true;
            break;
        }
        beyond_ascii = beyond_ascii || more > 0;
        beyond_bmp = beyond_bmp || more == 3;
        i += more + 1;
    }
    whole = i;
    return beyond_bmp || (cut && beyond_ascii);
}

/*
 *----------------------------------------------------------------------
 *
 * read_wide_diagnostic --
 *
 *	Reads the first diagnostic record with SQLErrorW. The driver
 *	manager hands over a Unicode driver's message as the driver gave
 *	it, with characters beyond U+FFFF; another driver's message as it
 *	converted it, or byte by byte (widened_bytes).
 *
 * Results:
 *	True when there was a record; d holds it.
 *
 * Side effects:
 *	The record is taken off the driver manager's queue.
 *
 *----------------------------------------------------------------------
 */

static bool read_wide_diagnostic(SQLHDBC hdbc, SQLHSTMT hstmt, diagnostic &d)
{
    SQLWCHAR sqlstate[10] = {};
    SQLWCHAR msg[wide_room] = {};
    SQLINTEGER native_err = 0;
    SQLSMALLINT cb = 0;

    SQLRETURN rc = SQLErrorW(henv, hdbc, hstmt, sqlstate, &native_err, msg, wide_room, &cb);
    if (!sql_ok(rc)) {
        return false;
    }
    d.native = native_err;
    for (size_t i = 0; i < sizeof d.state; i++) {
        std::uint32_t c = static_cast<std::uint32_t>(sqlstate[i]);
        d.state[i] = (i + 1 < sizeof d.state && c < 0x80) ? static_cast<char>(c) : '\0';
    }
    size_t units = 0;
    while (units < static_cast<size_t>(wide_room) - 1 && msg[units] != 0) {
        units++;
    }
    size_t whole = 0;
    if (widened_bytes(msg, units, whole)) {
        d.message.clear();
        for (size_t i = 0; i < whole; i++) {
            d.message += static_cast<char>(static_cast<unsigned char>(msg[i]));
        }
    } else {
        d.message = wide_to_utf8(msg, units);
    }
    return true;
}

/*
 *----------------------------------------------------------------------
 *
 * read_narrow_diagnostic --
 *
 *	Reads the first diagnostic record with SQLError: under iODBC,
 *	which hands an ANSI driver's message over as the driver wrote it,
 *	and under unixODBC when the system has no UTF-8 locale to allocate
 *	connections under (the message then comes in the locale's codeset).
 *	The message is taken as it comes, but for a character that the
 *	buffer's end cut.
 *
 * Results:
 *	True when there was a record; d holds it.
 *
 * Side effects:
 *	The record is taken off the driver manager's queue.
 *
 *----------------------------------------------------------------------
 */

static bool read_narrow_diagnostic(SQLHDBC hdbc, SQLHSTMT hstmt, diagnostic &d)
{
    SQLCHAR sqlstate[10] = "";
    SQLCHAR msg[message_room] = "";
    SQLINTEGER native_err = 0;
    SQLSMALLINT cb = 0;

    SQLRETURN rc = SQLError(henv, hdbc, hstmt, sqlstate, &native_err, msg, sizeof msg, &cb);
    if (!sql_ok(rc)) {
        return false;
    }
    d.native = native_err;
    msg[sizeof msg - 1] = '\0';
    std::memcpy(d.state, sqlstate, sizeof d.state - 1);
    d.state[sizeof d.state - 1] = '\0';
    d.message = reinterpret_cast<char *>(msg);
    if (d.message.size() == sizeof msg - 1) {
        drop_cut_character(d.message);
    }
    return true;
}

/*
 * The error code of a diagnostic, its SQLSTATE, and beside it in the
 * error's return options -nativeerror, the driver's own error number,
 * which a script reads with catch's options dictionary.
 */
static void set_error_options(Tcl_Interp *interp, const diagnostic &d)
{
    Tcl_Obj *options = Tcl_NewObj();
    Tcl_IncrRefCount(options);
    Tcl_Obj *state = Tcl_NewStringObj(d.state, -1);
    Tcl_DictObjPut(nullptr, options, Tcl_NewStringObj("-code", -1), Tcl_NewIntObj(TCL_ERROR));
    Tcl_DictObjPut(nullptr, options, Tcl_NewStringObj("-level", -1), Tcl_NewIntObj(0));
    Tcl_DictObjPut(nullptr, options, Tcl_NewStringObj("-errorcode", -1),
                   Tcl_NewListObj(1, &state));
    Tcl_DictObjPut(nullptr, options, Tcl_NewStringObj("-nativeerror", -1),
                   Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(d.native)));
    Tcl_SetReturnOptions(interp, options);
    Tcl_DecrRefCount(options);
}

/*
 *----------------------------------------------------------------------
 *
 * sqlError::explain --
 *
 *	Reports a failed ODBC call through its first diagnostic record.
 *	No message is judged by its bytes alone: the route is chosen once
 *	for every connection (connections_in_utf8).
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

int sqlError::explain(Tcl_Interp *interp, statement_handle *st) const
{
    SQLHSTMT hstmt = (st == nullptr || (flags & SQLERR_CONNECTION)) ? SQL_NULL_HSTMT : st->hstmt;
    SQLHDBC hdbc = (st == nullptr) ? SQL_NULL_HDBC : st->hdbc;
    diagnostic d;
    bool found = connections_in_utf8() ? read_wide_diagnostic(hdbc, hstmt, d)
                                       : read_narrow_diagnostic(hdbc, hstmt, d);
    if (found) {
        tcl_text message(d.message.c_str());
        set_result_copy(interp, message.c_str());
        set_error_options(interp, d);
    } else if (st != nullptr && st->hdbc == SQL_NULL_HDBC) {
        set_result_copy(interp, closed_message);
        Tcl_SetErrorCode(interp, closed_state, nullptr);
    } else {
        set_result_copy(interp, no_diag_message);
        Tcl_SetErrorCode(interp, no_diag_state, nullptr);
    }
    free_statement(st, flags & (SQLERR_CLOSE_CURSOR | SQLERR_RESET_PARAMS));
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

/* The message as the result; the SQLSTATE, when the refusal has one, as errorCode. */
int valueError::explain(Tcl_Interp *interp) const
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(msg.data(), static_cast<Tcl_Size>(msg.size())));
    if (sqlstate != nullptr) {
        Tcl_SetErrorCode(interp, sqlstate, nullptr);
    }
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * tclError::explain --
 *
 *	Reports a failure of result delivery that is not an ODBC call's.
 *
 * Results:
 *	TCL_ERROR.
 *
 * Side effects:
 *	The interpreter result becomes the message, or stays Tcl's own
 *	when there is none. No error code is set. The statement's cursor
 *	is closed.
 *
 *----------------------------------------------------------------------
 */

int tclError::explain(Tcl_Interp *interp, statement_handle *st) const
{
    if (msg != nullptr) {
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, msg, nullptr);
    }
    free_statement(st, STATEMENT_CURSOR);
    return TCL_ERROR;
}

static const char no_memory_message[] = "not enough memory";
const char too_long_message[] = "value too long for a Tcl string";

/*
 *----------------------------------------------------------------------
 *
 * explain_exception --
 *
 *	Reports the C++ exception being handled, which is none of the
 *	error classes. Called from a catch clause only.
 *
 * Results:
 *	TCL_ERROR.
 *
 * Side effects:
 *	The interpreter result becomes "not enough memory" (or the
 *	exception's own text for another standard exception). The cursor
 *	of st's statement is closed and its bindings dropped, so the
 *	connection stays usable.
 *
 *----------------------------------------------------------------------
 */

int explain_exception(Tcl_Interp *interp, statement_handle *st) noexcept
{
    const char *message = no_memory_message;
    try {
        throw;
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    } catch (const std::exception &e) {
        message = e.what();
    } catch (...) {
        message = "unexpected failure";
    }
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, message, nullptr);
    if (st != nullptr && st->hstmt != SQL_NULL_HSTMT) {
        free_statement(st, STATEMENT_CURSOR | STATEMENT_PARAMS);
    }
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * explain_current --
 *
 *	Reports the exception being handled through its class's explain,
 *	the one list of the error classes that a command procedure
 *	catches. Called from a catch clause only.
 *
 * Results:
 *	TCL_ERROR.
 *
 * Side effects:
 *	Those of the class's explain on st (the statement the command ran
 *	on); command names the command for a usage message.
 *
 *----------------------------------------------------------------------
 */

int explain_current(Tcl_Interp *interp, statement_handle *st, const char *command) noexcept
{
    try {
        throw;
    } catch (const sqlError &e) {
        return e.explain(interp, st);
    } catch (const argsError &e) {
        return e.explain(interp, command);
    } catch (const msgError &e) {
        return e.explain(interp);
    } catch (const valueError &e) {
        return e.explain(interp);
    } catch (const connOptsError &e) {
        return e.explain(interp);
    } catch (const getinfoError &e) {
        return e.explain(interp);
    } catch (const tclError &e) {
        return e.explain(interp, st);
    } catch (...) {
        return explain_exception(interp, st);
    }
}
