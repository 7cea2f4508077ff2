/*
 * pelmara.h --
 *
 *	Declarations shared by every part of the Pelmara extension: the
 *	records of a statement handle and of a connection, the
 *	process-wide ODBC environment, the error classes thrown below the
 *	command procedures, the one way SQL runs, and the entry points of
 *	the methods that the connection command dispatches to. What
 *	differs between platforms is in pelmara/platform.h, texts in
 *	pelmara/text.h.
 */

#ifndef PELMARA_H
#define PELMARA_H

#include "pelmara/platform.h"
#include "pelmara/text.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

/*
 * True when an ODBC call succeeded: SQL_SUCCESS or SQL_SUCCESS_WITH_INFO.
 * Warnings are never reported.
 */
inline bool sql_ok(SQLRETURN rc) noexcept
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

/*
 * The memory that a driver writes bound result columns into, owned by the
 * record of its statement handle (src/results). It is freed only once the driver has
 * let go of it: after a successful unbind of the statement, or with the
 * record, after the statement was dropped.
 */
struct column_buffers;
void free_column_buffers(column_buffers *buffers) noexcept;

struct prepared;

/*
 * A statement handle with what results, cleanups and reports need: the
 * connection's own statement, and each prepared statement's (statement.cpp).
 */
struct statement_handle {
    SQLHDBC hdbc = SQL_NULL_HDBC;     /* the connection it runs on */
    SQLHSTMT hstmt = SQL_NULL_HSTMT;  /* the statement */
    const char *result = nullptr;     /* name of the result array */
    int unsettled = 0;                /* STATEMENT_* cleanups that the driver refused,
                                       * retried before the next method runs */
    column_buffers *bound = nullptr;  /* result columns bound to this memory, or null */
    void *objects = nullptr;          /* the result objects of the interpreter
                                       * (src/results), once looked up */
    int running = 0;                  /* a method of this handle is running */
    SQLULEN timeout_wanted = 0;       /* the connection's query timeout, seconds (0: none) */
    SQLULEN timeout_set = 0;          /* the one the driver has for the handle */
    signed char has_numparams = -1;   /* the driver has SQLNumParams (1, 0), or not yet
                                       * known (-1): asked at the first count */
};

/*
 * One open connection: the client data of its connection command. Its
 * own statement handle is the record's base, so that results, cleanups
 * and reports take the connection as they take a prepared statement's
 * handle.
 */
struct connection : statement_handle {
    int busy = 0;                    /* the connection is closing: no method may start
                                      * (which may while another runs: refused_as_busy) */
    Tcl_Interp *interp = nullptr;    /* where the connection command lives */
    prepared *statements = nullptr;  /* the connection's prepared statements, a list */
    connection *prev_open = nullptr; /* the process's open connections (connect.cpp) */
    connection *next_open = nullptr;
    int active = 0;                  /* handles of the connection with a method running */
    int active_limit = -1;           /* how many the driver allows at once (0: any
                                      * number), asked when a second one starts */
};

extern SQLHENV henv;
extern const char *const def_result_var;

/*
 * True when odbc_connect allocates connections under a UTF-8 codeset
 * (connect.cpp); their diagnostics are then read wide (errors.cpp).
 */
bool connections_in_utf8() noexcept;

/*
 * Error classes. Each is thrown by value and caught by reference in a
 * command procedure (odbc_connect, the listings, dispatch, and prepare
 * for a statement it could not make), whose catch clause calls explain()
 * (through explain_current) and returns what it returns (always
 * TCL_ERROR).
 */

/*
 * Cleanups of a connection's statement, for free_statement: each one a
 * bit, so that a set of them can be asked for, or remain unsettled, at
 * once.
 */
enum {
    STATEMENT_CURSOR = 1,  /* close the cursor: SQLFreeStmt(SQL_CLOSE) */
    STATEMENT_PARAMS = 2,  /* drop the parameter bindings: SQL_RESET_PARAMS */
    STATEMENT_COLUMNS = 4, /* drop the column bindings: SQL_UNBIND */
    STATEMENT_PARAMSET = 16 /* one set of parameter values again: SQLParamOptions(1),
                             * no parameter status array */
};

/*
 * ODBC 3's parameter status array (SQL_ATTR_PARAM_STATUS_PTR), which
 * SQLSetStmtOption sets through the driver manager (many.cpp).
 */
const SQLUSMALLINT param_status_option = 20;

/* sqlError flags: cleanup after the report, and where to read it from. */
enum {
    SQLERR_CLOSE_CURSOR = STATEMENT_CURSOR, /* close the cursor after the report */
    SQLERR_RESET_PARAMS = STATEMENT_PARAMS, /* drop the parameters after it */
    SQLERR_CONNECTION = 8   /* diagnostic of the connection, not the statement */
};

class sqlError {
  public:
    explicit sqlError(int f) : flags(f) {}
    sqlError(const sqlError &other) : flags(other.flags) {}
    int explain(Tcl_Interp *interp, statement_handle *st) const;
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

/*
 * A refusal of the script's values or declarations, made by the extension
 * itself before any ODBC call of the run: a message made for the case
 * and, where the refusal is one that ODBC names (07001, a wrong number of
 * parameters), that SQLSTATE as errorCode; without one, errorCode stays
 * NONE.
 */
class valueError {
  public:
    explicit valueError(std::string m, const char *state = nullptr)
        : msg(std::move(m)), sqlstate(state)
    {
    }
    int explain(Tcl_Interp *interp) const;

  private:
    std::string msg;
    const char *sqlstate;
};

class connOptsError {
  public:
    explicit connOptsError(const char *m) : msg(m) {}
    connOptsError(const connOptsError &other) : msg(other.msg) {}
    int explain(Tcl_Interp *interp) const;

  private:
    const char *msg;
};

/*
 * A failure that is no ODBC call's, during result delivery: Tcl refused to
 * store a value (its message is already the interpreter result: msg is
 * null), or the driver's answer cannot be delivered (msg). The cursor is
 * closed afterwards.
 */
class tclError {
  public:
    explicit tclError(const char *m = nullptr) : msg(m) {}
    tclError(const tclError &other) : msg(other.msg) {}
    int explain(Tcl_Interp *interp, statement_handle *st) const;

  private:
    const char *msg;
};

/*
 * Reports a C++ exception that is none of the error classes (running out
 * of memory, above all) as a Tcl error, closing the statement's cursor
 * and dropping its bindings when there is a statement (st may be null).
 */
int explain_exception(Tcl_Interp *interp, statement_handle *st) noexcept;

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
 * Performs a set of statement cleanups (STATEMENT_*). Closing the cursor
 * always drops the result columns bound to st->bound too, and frees their
 * buffers once the driver has let go of them. A cleanup that the driver
 * refuses is not reported but remembered in st->unsettled, and
 * settle_statement tries it again before the connection's next method, so
 * no cursor or binding outlives its command.
 */
void free_statement(statement_handle *st, int cleanups) noexcept;
void settle_statement(statement_handle *st) noexcept;

/*
 *----------------------------------------------------------------------
 *
 * read_whole_text --
 *
 *	The one reader of a text that a driver writes into a buffer of the
 *	caller's size and that may not fit it: column names, nativesql's
 *	translation, getinfo's texts, the trace file name. Every such text
 *	is read through it, so that what drivers do with a text too long
 *	for its buffer is dealt with in one place.
 *
 *	call(buffer, size, &reported) makes the ODBC call once, into
 *	buffer, of size bytes (never fewer than first_size, never more
 *	than max_size), and throws the method's error when the call fails.
 *	Drivers differ on a text that does not fit: some report its full
 *	length and a warning; some (SQLite's, for column names) report only
 *	what they wrote, with no warning, and may leave it unterminated;
 *	some report nothing useful. So the return code is not looked at,
 *	and the buffer decides: a text that fills it (size - 1 bytes, no
 *	terminator before) may have been cut, and is asked for again, with
 *	room for the reported length when that is more than the buffer
 *	held, else with twice the room. It is whole when it is shorter
 *	than its buffer; or when the driver, having reported a length
 *	beyond its last buffer (so it tells full lengths), now reports
 *	exactly the length it wrote; or, cut, when the buffer has reached
 *	max_size. A text that exactly fills the first buffer is therefore
 *	asked for once more.
 *
 *	Requires 2 <= first_size <= max_size, first of first_size bytes.
 *	max_size is the most that the call's length type can describe, or a
 *	bound of the caller's.
 *
 * Results:
 *	The text, terminated, up to its first NUL and never past its
 *	buffer: in first when it fits there, else in larger. A text
 *	longer than max_size - 1 bytes comes back cut to that length,
 *	without an error. The pointer is valid while first and larger are
 *	left alone.
 *
 * Side effects:
 *	One call per buffer size tried; larger is replaced when first is
 *	too small. What the call throws passes through, with first or
 *	larger holding a partial text.
 *
 *----------------------------------------------------------------------
 */

template <typename Size, typename Call>
char *read_whole_text(Call call, char *first, Size first_size, Size max_size, std::string &larger)
{
    char *buf = first;
    Size size = first_size;
    bool tells_length = false; /* the last call reported more than its buffer */
    for (;;) {
        Size reported = 0;
        buf[0] = '\0';
        call(buf, size, &reported);
        size_t got = strnlen(buf, static_cast<size_t>(size) - 1);
        buf[got] = '\0';
        if (got < static_cast<size_t>(size) - 1 || size >= max_size ||
            (tells_length && reported >= 0 && static_cast<size_t>(reported) == got)) {
            return buf;
        }
        tells_length = reported >= size;
        std::int64_t next = tells_length ? static_cast<std::int64_t>(reported) + 1
                                         : 2 * static_cast<std::int64_t>(size);
        size = static_cast<Size>(std::min<std::int64_t>(next, max_size));
        larger.assign(static_cast<size_t>(size), '\0');
        buf = &larger[0];
    }
}

/*
 * An array of count elements, kept inside the object while count is at
 * most N and on the heap beyond: for tables of one call whose usual size
 * is small (parameter lengths, column types). The elements are not
 * initialised; reset gives room for another count and drops the contents.
 */
template <typename T, std::size_t N>
class small_buffer {
  public:
    explicit small_buffer(std::size_t count = 0) { reset(count); }
    small_buffer(const small_buffer &) = delete;
    small_buffer &operator=(const small_buffer &) = delete;

    void reset(std::size_t count)
    {
        if (count > N) {
            heap.resize(count);
            items = heap.data();
        } else {
            items = fixed;
        }
    }
    T *data() { return items; }
    T &operator[](std::size_t i) { return items[i]; }

  private:
    T fixed[N];
    std::vector<T> heap;
    T *items = fixed;
};

/*
 * Reports the exception being handled, of whichever class, as the
 * command's error (command: its name, for a usage message). Called from a
 * catch clause only.
 */
int explain_current(Tcl_Interp *interp, statement_handle *st, const char *command) noexcept;

/*
 * One call of a connection's command, for its length: keeps the record
 * alive, so that a script run from inside the call (a variable trace, a
 * loop's body) may delete the command without freeing the record under
 * the call's feet, and marks the connection busy. A statement handle
 * holds one cursor at a time, and a loop holds its cursor while its body
 * runs: a method started from a script inside another would close it, or
 * run beside it on a driver that allows one active statement, so it is
 * refused instead (refused_as_busy).
 */
class in_call {
  public:
    explicit in_call(connection *c) : conn(c)
    {
        Tcl_Preserve(conn);
        conn->running = 1;
        conn->active++;
    }
    ~in_call()
    {
        conn->running = 0;
        conn->active--;
        Tcl_Release(conn);
    }
    in_call(const in_call &) = delete;
    in_call &operator=(const in_call &) = delete;

  private:
    connection *conn;
};

/*
 * True, with "connection is busy" as the interpreter's result, when a
 * method may not start on the handle of the connection: the connection
 * is closing, a method of the same handle is running already, or one of
 * another handle is and the driver allows no more active statements
 * (nesting.cpp).
 */
bool refused_as_busy(Tcl_Interp *interp, connection *conn, const statement_handle *handle);

/*
 * ODBC numbers parameters with 16 bits. Some drivers (psqlodbc) crash on
 * parameter numbers beyond 32767 instead of refusing them, so more values
 * are refused before any is bound (run_sql).
 */
const int max_params = 32767;

/*
 * How the rows of a result reach the script, beside what every result
 * shares (texts in Tcl's form, dates as {ts '...'}):
 *   null_obj      what a NULL reads as; null for "null".
 *   binary_bytes  binary columns (SQL_BINARY, SQL_VARBINARY,
 *                 SQL_LONGVARBINARY) read as byte arrays of their bytes,
 *                 not as the driver's text of them.
 *   fractions     a timestamp's fraction of a second, when not zero, is
 *                 kept: {ts 'YYYY-MM-DD hh:mm:ss.ffffff'}, with as many
 *                 digits as it has (trailing zeros dropped).
 *   columns       when not null, receives the descriptions of the result
 *                 columns, a list held once (the old one released).
 *   names_var     when not null, the variable of the current scope that
 *                 is set to the list of the column names before the first
 *                 row is fetched (empty for a statement without columns).
 */
struct array_shape;
struct result_form {
    Tcl_Obj *null_obj = nullptr;
    bool binary_bytes = false;
    bool fractions = false;
    Tcl_Obj **columns = nullptr;
    Tcl_Obj *names_var = nullptr;
    array_shape *last = nullptr;
    bool datetime_text = false; /* dates and times read as the driver's text
                                 * (fractions of seconds whole), not {ts '...'} */
};

/*
 * What a prepared statement's last execute left in the result array
 * (get_results): rows of cols values, row 0 included, under the array's
 * plain name in the global namespace or a procedure; rows -1 when
 * nothing is known. The next run that finds the array so writes over it.
 */
struct array_shape {
    std::int64_t rows = -1;
    int cols = 0;
};

#include "pelmara/run.h"

/* Package commands. */
extern "C" int Pelmara_Init(Tcl_Interp *interp);
int odbc_connect(ClientData, Tcl_Interp *, int, const char *[]);
void odbc_disconnect(ClientData);
int odbc_datasources(ClientData, Tcl_Interp *, int, const char *[]);
int odbc_drivers(ClientData, Tcl_Interp *, int, const char *[]);
int odbc_command(ClientData, Tcl_Interp *, int, Tcl_Obj *const[]);
int delivery_counters(ClientData, Tcl_Interp *, int, const char *[]);
int row_dict(ClientData, Tcl_Interp *, int, Tcl_Obj *const[]);

/*
 * Frees every connection still open, before the environment goes: the
 * library is being unloaded (entry.cpp).
 */
void close_open_connections() noexcept;

/*
 * A method of the connection command: the connection, the interpreter and
 * the whole argument vector (argv[0] the command, argv[1] the method).
 * Returns the command's code; failures are thrown. A method that takes
 * its words as objects (a byte array parameter must stay one) has the
 * same contract.
 */
typedef int method_proc(connection *conn, Tcl_Interp *interp, int argc, const char *argv[]);
typedef int method_obj_proc(connection *conn, Tcl_Interp *interp, int objc,
                            Tcl_Obj *const objv[]);

/* Statement execution and result delivery (src/results). */
method_proc method_execdirect, method_commit, method_rollback, method_nativesql;
int get_results(statement_handle *st, Tcl_Interp *interp, const result_form &form = result_form());
int get_rows(statement_handle *st, Tcl_Interp *interp, const result_form &form,
             int cleanup = STATEMENT_CURSOR);

/*
 * Every result of the statement just executed, as a list with one element
 * per result, {descriptions rows} (rows as get_rows gives them, the row
 * count for a result without columns), read on by SQLMoreResults; the
 * descriptions of the last go to form.columns (result_sets.cpp).
 */
int get_result_sets(statement_handle *st, Tcl_Interp *interp, const result_form &form);
int loop_rows(statement_handle *st, Tcl_Interp *interp, const result_form &form, Tcl_Obj *var,
              Tcl_Obj *body);

/* Prepared statements and results as values (statement.cpp). */
method_obj_proc method_prepare, method_rows, method_foreach, method_results;

/* Drops every prepared statement of a connection and deletes its command. */
void drop_statements(connection *conn) noexcept;

/*
 * Drops the handle of every prepared statement of a connection, leaving
 * the commands (the library is being unloaded: no script runs them).
 */
void forget_statements(connection *conn) noexcept;

/*
 * Catalog methods: each is the ODBC call that it makes on the statement
 * with the words after the method name (argv + 2), and a row of the
 * method table with the call, the argument count and the usage text.
 */
typedef SQLRETURN catalog_call(SQLHSTMT hstmt, const char *const words[]);

struct catalog_method {
    catalog_call *call;
    int argc;          /* exact argument count, method name included, or any_count */
    const char *usage; /* what should follow the command name */
};

/* A catalog method that takes any number of words and ignores them. */
const int any_count = -1;

int run_catalog(const catalog_method &method, connection *conn, Tcl_Interp *interp, int argc,
                const char *argv[]);
catalog_call call_gettypeinfo, call_tables, call_tableprivileges, call_columns,
    call_columnprivileges, call_statistics, call_foreignkeys, call_primarykeys,
    call_procedures, call_procedurecolumns, call_specialcolumns;

/*
 * Connection options: one row each in connect_option, whose kind
 * (options.cpp) reads and writes the option's value.
 */
struct option_kind;

struct connect_option_entry {
    const char *name;
    SQLUSMALLINT identifier;
    const option_kind *kind;
};
extern const connect_option_entry connect_option[5];

/*
 * Room for an option's value as text: a driver's text in first, whose
 * size goes with it; a longer text read by read_whole_text (the trace
 * file name) in larger.
 */
struct option_text {
    char first[8192];
    std::string larger;
};

method_proc method_cget, method_configure;

/*
 * The isolation level and the query timeout of a connection (session.cpp).
 * A handle gets the connection's timeout (timeout_wanted) before its next
 * run: apply_query_timeout, which throws sqlError when the driver refuses
 * it. set_statements_timeout hands a new timeout to the connection's
 * prepared statements (statement.cpp).
 */
method_proc method_isolation, method_timeout;
void apply_query_timeout(statement_handle *st);
void set_statements_timeout(connection *conn, SQLULEN seconds) noexcept;
const char *cget(connection *conn, const connect_option_entry &option, option_text &value);
int config(connection *conn, Tcl_Interp *interp, int argc, const char *argv[]);
const connect_option_entry &find_option(const char *option);

/* Driver information. */
method_proc method_getinfo, method_getfunctions;
int getinfo(connection *conn, Tcl_Interp *interp, const char *category);

struct gvals {
    SQLINTEGER value;
    const char *label;
};

/*
 * The kinds of answer, the values of ginfo's datatype field: how getinfo
 * asks for an item and shows its answer. Within each pair the first is
 * for answers that ODBC returns in 16 bits, the second for 32 bits; both
 * render alike. getinfo's table of kinds is indexed by these numbers and
 * sized by END.
 */
namespace info_kind {
enum : SQLINTEGER {
    TEXT = 1,   /* the answer text */
    NUM16 = 2,  /* 16-bit number, in hexadecimal */
    NUM32 = 3,  /* 32-bit number or handle, in hexadecimal */
    ENUM16 = 4, /* the label of the value */
    ENUM32 = 5,
    MASK16 = 6, /* the labels of the set bits, as a list */
    MASK32 = 7,
    END         /* one past the last kind */
};
} // namespace info_kind

struct ginfo {
    SQLUSMALLINT infotype;
    SQLINTEGER datatype; /* an info_kind */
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
