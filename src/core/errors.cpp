/*
 * errors.cpp --
 *
 *	The reports of the error classes. Each explain() writes the
 *	interpreter result (and, for a failed ODBC call, the error code),
 *	performs the cleanup its thrower asked for and returns TCL_ERROR.
 */

#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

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
 * undo_double_encoding --
 *
 *	Repairs a diagnostic that the driver manager encoded twice. Under
 *	a UTF-8 locale, unixODBC widens each byte of a driver's message as
 *	if it were Latin-1 and then encodes the result as UTF-8 again, so
 *	that "é" (C3 A9) reaches the application as C3 83 C2 A9. Such a
 *	text decodes to characters below U+0100 only, whose bytes are in
 *	turn well-formed UTF-8 with at least one multi-byte sequence; a
 *	message that is real UTF-8 (é is E9 as a byte, not UTF-8) or plain
 *	ASCII does not have that shape and is left alone.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	The message is rewritten in place (it can only get shorter).
 *
 *----------------------------------------------------------------------
 */

static bool well_formed_utf8(const std::string &text)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
    const unsigned char *end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        int more = c < 0x80 ? 0 : (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2
                 : (c >= 0xF0 && c <= 0xF4) ? 3 : -1;
        if (more < 0 || end - p <= more) {
            return false;
        }
        for (int i = 1; i <= more; i++) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
        }
        p += more + 1;
    }
    return true;
}

static void undo_double_encoding(char *msg)
{
    std::string narrowed;
    bool multibyte = false;
    for (const unsigned char *p = reinterpret_cast<unsigned char *>(msg); *p != '\0'; p++) {
        if (*p < 0x80) {
            narrowed += static_cast<char>(*p);
        } else if ((*p == 0xC2 || *p == 0xC3) && (p[1] & 0xC0) == 0x80) {
            narrowed += static_cast<char>(((*p & 0x03) << 6) | (p[1] & 0x3F));
            multibyte = true;
            p++;
        } else {
            return; /* a character beyond U+00FF, or no UTF-8 at all */
        }
    }
    /* Bytes of 0x80 and above were there, since a C2/C3 pair was; are they UTF-8? */
    if (multibyte && well_formed_utf8(narrowed)) {
        std::memcpy(msg, narrowed.c_str(), narrowed.size() + 1);
    }
}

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
        undo_double_encoding(reinterpret_cast<char *>(msg));
        tcl_text message(reinterpret_cast<char *>(msg));
        set_result_copy(interp, message.c_str());
        Tcl_SetErrorCode(interp, reinterpret_cast<char *>(sqlstate), nullptr);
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

int tclError::explain(Tcl_Interp *interp, state *st) const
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

int explain_exception(Tcl_Interp *interp, state *st) noexcept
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
 * attempt_text_obj, grow_text_obj --
 *
 *	A string object whose bytes are filled in place, made or resized
 *	with Tcl_AttemptSetObjLength so that a value too large for the
 *	memory at hand is an error rather than a panic of Tcl's allocator.
 *
 * Results:
 *	The object (refcount 0, unshared), or its bytes after resizing.
 *
 * Side effects:
 *	Throws tclError for a length beyond what a Tcl string can hold
 *	and std::bad_alloc when the memory cannot be had; a new object
 *	is freed before the throw.
 *
 *----------------------------------------------------------------------
 */

char *grow_text_obj(Tcl_Obj *obj, size_t length)
{
    if (length > max_tcl_length) {
        throw tclError(too_long_message);
    }
    if (!Tcl_AttemptSetObjLength(obj, static_cast<Tcl_Size>(length))) {
        throw std::bad_alloc();
    }
    return obj->bytes;
}

Tcl_Obj *attempt_text_obj(size_t length)
{
    Tcl_Obj *obj = Tcl_NewObj();
    try {
        grow_text_obj(obj, length);
    } catch (...) {
        Tcl_IncrRefCount(obj);
        Tcl_DecrRefCount(obj);
        throw;
    }
    return obj;
}
