/*
 * pelmara.h --
 *
 *	Declarations shared by every part of the Pelmara extension: the
 *	per-connection record, the process-wide ODBC environment, the error
 *	classes thrown below the command procedures, and the entry points of
 *	the methods that the connection command dispatches to.
 */

#ifndef PELMARA_H
#define PELMARA_H

#ifndef ODBCVER
#define ODBCVER 0x0250
#endif

#include <sql.h>
#include <sqlext.h>
#include <tcl.h>

#include <algorithm>
#include <cstring>
#include <string>

/*
 * True when an ODBC call succeeded: SQL_SUCCESS or SQL_SUCCESS_WITH_INFO.
 * Warnings are never reported.
 */
inline bool sql_ok(SQLRETURN rc) noexcept
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

/*
 * One open connection: the client data of its connection command.
 */
struct state {
    SQLHDBC hdbc;       /* the connection */
    SQLHSTMT hstmt;     /* its one statement handle */
    const char *result; /* name of the result array */
    int unsettled;      /* SQLERR_CLOSE_CURSOR/SQLERR_RESET_PARAMS: a cleanup
                         * that the driver refused, retried before the next
                         * method runs */
    int calls;          /* calls of the connection command in progress: more
                         * than one while a script run from inside a call
                         * (a variable trace) calls the connection again */
};

extern SQLHENV henv;
extern const char *const def_result_var;

/*
 * Error classes. Each is thrown by value and caught by reference in one of
 * the four command procedures, whose catch clause calls explain() and
 * returns what it returns (always TCL_ERROR).
 */

/* sqlError flags: cleanup after the report, and where to read it from. */
enum {
    SQLERR_CLOSE_CURSOR = 1,  /* SQLFreeStmt(SQL_CLOSE) after the report */
    SQLERR_RESET_PARAMS = 2,  /* SQLFreeStmt(SQL_RESET_PARAMS) after it */
    SQLERR_CONNECTION = 4     /* diagnostic of the connection, not the statement */
};

class sqlError {
  public:
    explicit sqlError(int f) : flags(f) {}
    sqlError(const sqlError &other) : flags(other.flags) {}
    int explain(Tcl_Interp *interp, state *st) const;
    int get() const { return flags; }

  private:
    int flags;
};

class argsError {
  public:
    explicit argsError(const char *m) : msg(m) {}
    argsError(const argsError &other) : msg(other.msg) {}
    int explain(Tcl_Interp *interp, const char *command) const;
    const char *get() const { return msg; }

  private:
    const char *msg;
};

class msgError {
  public:
    explicit msgError(const char *m) : msg(m) {}
    msgError(const msgError &other) : msg(other.msg) {}
    int explain(Tcl_Interp *interp) const;
    const char *get() const { return msg; }

  private:
    const char *msg;
};

class connOptsError {
  public:
    explicit connOptsError(const char *m) : msg(m) {}
    connOptsError(const connOptsError &other) : msg(other.msg) {}
    int explain(Tcl_Interp *interp) const;

  private:
    const char *msg;
};

class getinfoError {
  public:
    explicit getinfoError(const char *m) : msg(m) {}
    getinfoError(const getinfoError &other) : msg(other.msg) {}
    int explain(Tcl_Interp *interp) const;

  private:
    const char *msg;
};

/*
 * Tcl's string interface hands out const argument vectors but takes a
 * non-const result text; every text given with TCL_VOLATILE is copied.
 */
inline void set_result_copy(Tcl_Interp *interp, const char *text)
{
    Tcl_SetResult(interp, const_cast<char *>(text), TCL_VOLATILE);
}

/*
 * Closes the statement's cursor (SQLERR_CLOSE_CURSOR) or drops its
 * parameter bindings (SQLERR_RESET_PARAMS). A refusal is not reported but
 * remembered in st->unsettled, and settle_statement tries again before the
 * connection's next method, so no cursor or binding outlives its command.
 */
void free_statement(state *st, int cleanup) noexcept;
void settle_statement(state *st) noexcept;

/*
 *----------------------------------------------------------------------
 *
 * read_whole_text --
 *
 *	Reads a text that a driver writes into a caller's buffer, however
 *	long it is. call(buffer, size, &reported) makes the ODBC call and
 *	throws on failure. A text that fills the buffer may have been cut:
 *	some drivers report the full length, others (SQLite's) only what
 *	they wrote and leave it unterminated. So it is asked for again,
 *	with room for the reported length or twice the buffer, until it
 *	fits or the buffer reaches max_size.
 *
 * Results:
 *	The terminated text: in first, or in larger.
 *
 * Side effects:
 *	larger holds a text that did not fit first.
 *
 *----------------------------------------------------------------------
 */

template <typename Size, typename Call>
char *read_whole_text(Call call, char *first, Size first_size, Size max_size, std::string &larger)
{
    char *buf = first;
    Size size = first_size;
    for (;;) {
        Size reported = 0;
        buf[0] = '\0';
        call(buf, size, &reported);
        size_t got = strnlen(buf, static_cast<size_t>(size) - 1);
        buf[got] = '\0';
        if (got < static_cast<size_t>(size) - 1 || size >= max_size) {
            return buf;
        }
        long next = (reported >= size) ? static_cast<long>(reported) + 1 : 2L * size;
        size = static_cast<Size>(std::min<long>(next, max_size));
        larger.assign(static_cast<size_t>(size), '\0');
        buf = &larger[0];
    }
}

/* Package commands. */
extern "C" int Pelmara_Init(Tcl_Interp *interp);
int odbc_connect(ClientData, Tcl_Interp *, int, const char *[]);
void odbc_disconnect(ClientData);
int odbc_datasources(ClientData, Tcl_Interp *, int, const char *[]);
int odbc_drivers(ClientData, Tcl_Interp *, int, const char *[]);
int odbc_command(ClientData, Tcl_Interp *, int, const char *[]);

/*
 * A method of the connection command: the connection, the interpreter and
 * the whole argument vector (argv[0] the command, argv[1] the method).
 * Returns the command's code; failures are thrown.
 */
typedef int method_proc(state *st, Tcl_Interp *interp, int argc, const char *argv[]);

/* Statement execution and result delivery. */
method_proc method_execdirect, method_commit, method_rollback, method_nativesql;
int bind_params(state *st, int argc, const char *argv[], SQLLEN *lengths);
int get_results(state *st, Tcl_Interp *interp);

/* Catalog methods. */
method_proc method_gettypeinfo, method_tables, method_tableprivileges,
    method_columns, method_columnprivileges, method_statistics,
    method_foreignkeys, method_primarykeys, method_procedures,
    method_procedurecolumns, method_specialcolumns;

/* Connection options. */
method_proc method_cget, method_configure;
void cget(state *st, SQLUSMALLINT option, char *value);
int config(state *st, Tcl_Interp *interp, int argc, const char *argv[]);
SQLUSMALLINT option_identifier(const char *option);

struct connect_option_entry {
    const char *name;
    SQLUSMALLINT identifier;
};
extern const connect_option_entry connect_option[5];

/* Driver information. */
method_proc method_getinfo, method_getfunctions;
int getinfo(state *st, Tcl_Interp *interp, const char *category);

struct gvals {
    SQLINTEGER value;
    const char *label;
};

struct ginfo {
    SQLUSMALLINT infotype;
    SQLINTEGER datatype;
    const char *label;
    const gvals *values;
    SQLINTEGER nvalues;
};

struct ginfo_list {
    const ginfo *category;
    SQLINTEGER items;
    const char *label;
};

extern const ginfo_list info_list[7];

/* Names of the ODBC functions by identifier, filled once at load. */
extern const char *api_fn[100];
void initialize();

#endif /* PELMARA_H */
