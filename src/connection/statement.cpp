/*
 * statement.cpp --
 *
 *	Prepared statements and results handed over as values: the
 *	connection's methods prepare, rows and foreach, and the command of
 *	each prepared statement with its methods execute, rows, foreach and
 *	columns. Their values are bound as objects (text, SQL NULL or
 *	binary: parameter_values, run.cpp).
 */

#include <cstring>
#include <string>
#include <vector>

#include "dispatch.h"
#include "many.h"

/*
 * A prepared statement: the client data of its command. handle is the
 * statement's own handle on the connection, with what results and
 * reports need; conn is its connection, null once that is gone. The
 * connection keeps its statements in a list, so that deleting it drops
 * them first.
 */
struct prepared {
    statement_handle handle;
    connection *conn = nullptr;  /* null once detached */
    connection *owner = nullptr; /* the connection's record, held (Tcl_Preserve) while this lives */
    int calls = 0;               /* calls of the command running */
    bool deleted = false;        /* the command is gone: freed when the last call returns */
    Tcl_Command token = nullptr;
    Tcl_Obj *null_text = nullptr; /* -null: the text that stands for NULL, or null */
    Tcl_Obj *columns = nullptr;   /* descriptions of the result columns of the last run */
    array_shape left;             /* what the last execute left in the result array */
    int params = 0;               /* parameters left bound by the last run */
    int markers = -1;             /* values a run takes: the driver's count of parameter
                                   * markers, else the declared types', else -1 (any) */
    std::vector<param_type> types; /* one per marker, declared or described, or none */
    std::vector<param_type> described; /* what the driver told of each marker */
    bool datetime_text = false;   /* dates: the driver's text, not {ts '...'} (dates) */
    prepared *prev = nullptr, *next = nullptr;
};

namespace {

const char own_command_message[] = "a statement cannot replace its connection's command";

/* Frees a statement's record once no call uses it any more. */
void free_prepared(prepared *p)
{
    if (p->owner != nullptr) {
        Tcl_Release(p->owner);
    }
    free_column_buffers(p->handle.bound);
    if (p->null_text != nullptr) {
        Tcl_DecrRefCount(p->null_text);
    }
    if (p->columns != nullptr) {
        Tcl_DecrRefCount(p->columns);
    }
    delete p;
}

/*
 * One call of a statement's command, for its length: marks the connection
 * busy (see in_call) and keeps the record, which holds the connection's,
 * until the call returns, even when a script run from inside the call
 * deletes the command. A count of the record's own, not Tcl_Preserve: it
 * is taken on every run of a statement run again and again.
 */
class statement_call {
  public:
    explicit statement_call(prepared *statement) : p(statement)
    {
        p->calls++;
        p->handle.running = 1;
        p->owner->active++;
    }
    ~statement_call()
    {
        p->handle.running = 0;
        p->owner->active--;
        if (--p->calls == 0 && p->deleted) {
            free_prepared(p);
        }
    }
    statement_call(const statement_call &) = delete;
    statement_call &operator=(const statement_call &) = delete;

  private:
    prepared *p;
};

/*
 * Drops the statement's handle and takes it out of its connection's list.
 * The record stays until its command is gone and no call uses it.
 */
void detach(prepared *p) noexcept
{
    if (p->handle.hstmt != SQL_NULL_HSTMT) {
        SQLFreeStmt(p->handle.hstmt, SQL_DROP);
        p->handle.hstmt = SQL_NULL_HSTMT;
    }
    if (p->conn != nullptr) {
        if (p->prev != nullptr) {
            p->prev->next = p->next;
        } else {
            p->conn->statements = p->next;
        }
        if (p->next != nullptr) {
            p->next->prev = p->prev;
        }
        p->prev = p->next = nullptr;
        p->conn = nullptr;
    }
}

/*
 * Delete procedure of a statement command: drops the handle, at once,
 * since no ODBC call of it can be running (scripts run between calls);
 * a call of the command that is running ends with an error at its next
 * step.
 */
void delete_statement(ClientData clientData)
{
    prepared *p = static_cast<prepared *>(clientData);
    detach(p);
    p->token = nullptr;
    p->deleted = true;
    if (p->calls == 0) {
        free_prepared(p);
    }
}

/*
 * The form of a statement's results: its NULL text, its column list; as
 * values (rows, foreach), binary columns as bytes and timestamps with
 * their fractions.
 */
result_form statement_form(prepared *p, bool as_values)
{
    result_form form;
    form.null_obj = p->null_text;
    form.binary_bytes = as_values;
    form.fractions = as_values;
    form.columns = &p->columns;
    form.datetime_text = p->datetime_text;
    return form;
}

/*
 * Binds the values and runs the prepared statement.
 *
 * The bindings of a run point at its values, which are gone once it has
 * returned, and are left in place: a driver reads a parameter only while
 * the statement executes, and each run binds every parameter it has
 * again, over the last run's. Only a run with fewer values than the last
 * drops the last run's bindings first, so that none of them is read.
 * That spares a call to the driver on every run of a statement run
 * again and again.
 */
void execute_prepared(prepared *p, int count, Tcl_Obj *const values[])
{
    int left = p->params;
    p->params = 0; /* a failure below resets the parameters */
    if (left > std::max(count, 0)) {
        free_statement(&p->handle, STATEMENT_PARAMS);
    }
    p->params = run_prepared(
        &p->handle,
        parameter_values::as_objects(count, values, p->null_text,
                                     p->types.empty() ? nullptr : p->types.data(), p->markers),
        after_run::keep_params);
}

/*
 * stmt execute ?value ...?
 *
 * Runs the statement with the values bound as parameters 1, 2, ...; the
 * result and the array sqlres in the caller's scope are those of
 * execdirect with the same text and values.
 */
int statement_execute(prepared *p, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    execute_prepared(p, objc - 2, objv + 2);
    result_form form = statement_form(p, false);
    form.last = &p->left;
    return get_results(&p->handle, interp, form);
}

/*
 * stmt rows ?value ...?
 *
 * Runs the statement and returns its rows as a list, each row the list of
 * its values (binary columns as byte arrays), or its row count.
 */
int statement_rows(prepared *p, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    execute_prepared(p, objc - 2, objv + 2);
    return get_rows(&p->handle, interp, statement_form(p, true));
}

/*
 * stmt foreach varName ?value ...? body
 *
 * Runs the statement and evaluates body once per row in the caller's
 * scope, varName set to the row's list; rows are fetched as the loop
 * goes.
 */
int statement_foreach(prepared *p, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc < 4) {
        throw argsError("foreach varName ?value ...? body");
    }
    execute_prepared(p, objc - 4, objv + 3);
    return loop_rows(&p->handle, interp, statement_form(p, true), objv[2], objv[objc - 1]);
}

/*
 * stmt columns
 *
 * Returns the descriptions of the result columns of the last run, each as
 * sqlres(0,c) holds it: "name type precision scale nullable".
 */
int statement_columns(prepared *p, Tcl_Interp *interp, int objc, Tcl_Obj *const[])
{
    if (objc != 2) {
        throw argsError("columns");
    }
    Tcl_SetObjResult(interp, p->columns != nullptr ? p->columns : Tcl_NewObj());
    return TCL_OK;
}

/* "type precision scale nullable", the form of a column's description. */
Tcl_Obj *param_description(const param_type &type)
{
    Tcl_Obj *items[4] = {Tcl_NewIntObj(type.sql_type),
                         Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(type.precision)),
                         Tcl_NewIntObj(type.scale), Tcl_NewIntObj(type.nullable)};
    return Tcl_NewListObj(4, items);
}

/*
 * stmt params
 *
 * Returns one element per parameter marker, "type precision scale
 * nullable" with the type as its SQL number: as declared with -types,
 * else as the driver describes it, else as a text parameter is bound
 * (1 0 0 2). Empty when neither the driver nor a declaration tells how
 * many markers there are.
 */
int statement_params(prepared *p, Tcl_Interp *interp, int objc, Tcl_Obj *const[])
{
    if (objc != 2) {
        throw argsError("params");
    }
    Tcl_Obj *list = Tcl_NewObj();
    for (int i = 0; i < p->markers; i++) {
        size_t at = static_cast<size_t>(i);
        param_type shown;
        if (at < p->described.size()) {
            shown = p->described[at];
        }
        if (at < p->types.size() && p->types[at].from == param_type::origin::declared) {
            SQLSMALLINT nullable = shown.nullable;
            shown = p->types[at];
            shown.nullable = nullable;
        }
        Tcl_ListObjAppendElement(nullptr, list, param_description(shown));
    }
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

/*
 * stmt executemany rowList
 *
 * Runs the statement once for each row of rowList, each the list of its
 * values, bound as execute binds them; returns the total number of rows
 * affected (many.cpp).
 */
int statement_executemany(prepared *p, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 3) {
        throw argsError("executemany rowList");
    }
    many_target target{&p->handle, p->null_text, p->types.data(), p->types.size(), p->markers,
                       &p->params,
                       [p](int count, Tcl_Obj *const values[]) {
                           execute_prepared(p, count, values);
                       }};
    return execute_many(target, interp, objv[0], objv[2]);
}

/*
 * stmt results ?value ...?
 *
 * Runs the statement and returns every result it gives, one element each:
 * {descriptions rows}, rows as rows gives them (a row count for a result
 * without columns). A batch or a procedure may give several.
 */
int statement_results(prepared *p, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    execute_prepared(p, objc - 2, objv + 2);
    return get_result_sets(&p->handle, interp, statement_form(p, true));
}

/*
 * stmt dates ?ts|text?
 *
 * How the statement's methods read dates, times and timestamps from its
 * next run on: ts (the default) as {ts '...'} escapes, text as the
 * driver's own text of them, fractions of seconds whole. Without a word,
 * the current way.
 */
int statement_dates(prepared *p, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc > 3) {
        throw argsError("dates ?ts|text?");
    }
    if (objc == 3) {
        const char *word = Tcl_GetString(objv[2]);
        if (std::strcmp(word, "ts") != 0 && std::strcmp(word, "text") != 0) {
            Tcl_AppendResult(interp, "bad way of reading dates \"", word, "\": must be ts or text",
                             nullptr);
            return TCL_ERROR;
        }
        p->datetime_text = word[1] == 'e';
        return TCL_OK;
    }
    set_result_copy(interp, p->datetime_text ? "text" : "ts");
    return TCL_OK;
}

/* The methods of a statement command, in the order their names are compared. */
const method_entry<prepared> statement_methods[] = {
    {"execute", statement_execute},
    {"rows", statement_rows},
    {"foreach", statement_foreach},
    {"columns", statement_columns},
    {"params", statement_params},
    {"executemany", statement_executemany},
    {"results", statement_results},
    {"dates", statement_dates},
};

/*
 *----------------------------------------------------------------------
 *
 * statement_command --
 *
 *	stmt method ?params? ...
 *
 *	Command procedure of every prepared statement.
 *
 * Results:
 *	The method's code and result; TCL_ERROR with a report when the
 *	method fails or is unknown, when the connection is running another
 *	method (a loop's body, a trace) or is gone.
 *
 * Side effects:
 *	Whatever the method does.
 *
 *----------------------------------------------------------------------
 */

int statement_command(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    prepared *p = static_cast<prepared *>(clientData);
    if (p->conn == nullptr || p->handle.hstmt == SQL_NULL_HSTMT) {
        Tcl_AppendResult(interp, "statement's connection is closed", nullptr);
        return TCL_ERROR;
    }
    if (objc == 2 && std::strcmp(Tcl_GetString(objv[1]), "columns") == 0) {
        /*
         * It reads what the run described, and calls no driver: it answers
         * inside the statement's own foreach too, whose body may want the
         * names of the columns it loops over.
         */
        return statement_columns(p, interp, objc, objv);
    }
    if (refused_as_busy(interp, p->conn, &p->handle)) {
        return TCL_ERROR;
    }
    statement_call call(p);
    return dispatch(statement_methods, p, &p->handle, interp, objc, objv);
}

/* A new record for a statement of conn, its handle not yet allocated. */
prepared *new_prepared(connection *conn, Tcl_Obj *null_text)
{
    prepared *p = new prepared;
    p->handle.hdbc = conn->hdbc;
    p->handle.result = conn->result;
    p->handle.timeout_wanted = conn->timeout_wanted;
    p->conn = conn;
    if (null_text != nullptr) {
        p->null_text = Tcl_DuplicateObj(null_text);
        Tcl_IncrRefCount(p->null_text);
    }
    return p;
}

/*
 * True when name is the command of the connection conn itself: the
 * command that Tcl_CreateObjCommand would replace, found as it finds the
 * place of a new command. A name without namespace qualifiers is a
 * command of the global namespace; a qualified one is relative to the
 * current namespace unless it starts with "::". Nothing else is searched:
 * ":db" is another command than "::db", and "a::b" in namespace ::n is
 * ::n::a::b, whatever ::a::b is.
 */
bool names_connection(Tcl_Interp *interp, Tcl_Obj *name, connection *conn)
{
    const char *text = Tcl_GetString(name);
    Tcl_Namespace *ns = std::strstr(text, "::") != nullptr ? Tcl_GetCurrentNamespace(interp)
                                                           : Tcl_GetGlobalNamespace(interp);
    Tcl_Command token = Tcl_FindCommand(interp, text, ns, TCL_NAMESPACE_ONLY);
    Tcl_CmdInfo info;
    return token != nullptr && Tcl_GetCommandInfoFromToken(token, &info) &&
           info.objProc == odbc_command && info.objClientData == conn;
}

} // namespace

/*
 * The driver's description of each of the statement's markers
 * (SQLDescribeParam), where it gives them; a marker it cannot describe
 * is left undescribed.
 */
std::vector<param_type> described_params(prepared *p)
{
    std::vector<param_type> described;
    SQLUSMALLINT exists = 0;
    if (p->markers <= 0 ||
        !sql_ok(SQLGetFunctions(p->handle.hdbc, SQL_API_SQLDESCRIBEPARAM, &exists)) ||
        exists == 0) {
        return described;
    }
    described.resize(static_cast<size_t>(p->markers));
    for (int i = 0; i < p->markers; i++) {
        param_type &t = described[static_cast<size_t>(i)];
        SQLSMALLINT type = 0, scale = 0, nullable = SQL_NULLABLE_UNKNOWN;
        SQLULEN size = 0;
        if (sql_ok(SQLDescribeParam(p->handle.hstmt, static_cast<SQLUSMALLINT>(i + 1), &type, &size,
                                    &scale, &nullable))) {
            t.from = param_type::origin::described;
            t.sql_type = type;
            t.precision = size;
            t.scale = scale;
            t.nullable = nullable;
        }
    }
    return described;
}

/*
 * Settles what each run of the statement takes: the number of values
 * (the driver's count of markers, which a -types list must match), and
 * each marker's type, declared or described.
 */
void settle_params(prepared *p, Tcl_Interp *interp, Tcl_Obj *types)
{
    p->markers = count_markers(&p->handle);
    std::vector<param_type> declared;
    if (types != nullptr) {
        declared = parse_param_types(interp, types);
        int n = static_cast<int>(declared.size());
        if (p->markers >= 0 && n != p->markers) {
            throw valueError("-types gives " + std::to_string(n) + (n == 1 ? " type" : " types") +
                                 " for " + std::to_string(p->markers) +
                                 (p->markers == 1 ? " parameter marker" : " parameter markers"),
                             "07001");
        }
        if (p->markers < 0) {
            p->markers = n;
        }
    }
    p->described = described_params(p);
    bool typed = !declared.empty();
    for (const param_type &t : p->described) {
        typed = typed || t.from == param_type::origin::described;
    }
    if (!typed) {
        return;
    }
    p->types.assign(static_cast<size_t>(p->markers), param_type());
    for (size_t i = 0; i < p->types.size(); i++) {
        if (i < declared.size() && declared[i].from == param_type::origin::declared) {
            p->types[i] = declared[i];
        } else if (i < p->described.size()) {
            p->types[i] = p->described[i];
        }
    }
}

/*
 * conn prepare ?-null text? ?-types typeList? name sql
 *
 * Prepares sql on a statement handle of its own and creates the command
 * name for it (replacing a command of that name); returns the name. With
 * -null, a parameter that is exactly text is bound as NULL and a NULL
 * value reads as text, in every method of the statement. With -types,
 * each parameter marker, in order, binds as its declared type.
 */
int method_prepare(connection *st, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    static const char usage[] = "prepare ?-null text? ?-types typeList? name sql";
    word_option options[] = {{"-null", nullptr}, {"-types", nullptr}};
    /* Words before the last two that start with "-" are options. */
    int first = 2;
    for (; objc - first > 2 && Tcl_GetString(objv[first])[0] == '-'; first += 2) {
        word_option *option = option_named(options, objv[first]);
        if (option == nullptr) {
            Tcl_AppendResult(interp, "bad option \"", Tcl_GetString(objv[first]),
                             "\": must be -null or -types", nullptr);
            return TCL_ERROR;
        }
        option->value = objv[first + 1];
    }
    if (objc - first != 2) {
        throw argsError(usage);
    }
    Tcl_Obj *null_text = options[0].value;
    Tcl_Obj *name = objv[first];
    if (names_connection(interp, name, st)) {
        throw msgError(own_command_message);
    }
    prepared *p = new_prepared(st, null_text);
    try {
        if (!sql_ok(SQLAllocStmt(st->hdbc, &p->handle.hstmt))) {
            p->handle.hstmt = SQL_NULL_HSTMT;
            throw sqlError(SQLERR_CONNECTION);
        }
        driver_text sql(Tcl_GetString(objv[first + 1]));
        if (!sql_ok(SQLPrepare(p->handle.hstmt, sql.sql(), SQL_NTS))) {
            throw sqlError(0);
        }
        settle_params(p, interp, options[1].value);
    } catch (...) {
        int code = explain_current(interp, &p->handle, Tcl_GetString(objv[0]));
        if (p->handle.hstmt != SQL_NULL_HSTMT) {
            SQLFreeStmt(p->handle.hstmt, SQL_DROP);
        }
        p->conn = nullptr;
        free_prepared(p);
        return code;
    }
    /* Linked first: creating the command may delete another statement. */
    Tcl_Preserve(st);
    p->owner = st;
    p->next = st->statements;
    if (p->next != nullptr) {
        p->next->prev = p;
    }
    st->statements = p;
    p->token = Tcl_CreateObjCommand(interp, Tcl_GetString(name), statement_command, p,
                                    delete_statement);
    if (p->token == nullptr) {
        /* Tcl refused the name (a namespace being deleted). */
        detach(p);
        free_prepared(p);
        Tcl_AppendResult(interp, "can't create command \"", Tcl_GetString(name), "\"", nullptr);
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, name);
    return TCL_OK;
}

/*
 * The options of the connection's rows and foreach: -null, the text that
 * a NULL reads as (and a parameter binds as NULL with), and -columns, the
 * variable that receives the column names before the first row.
 */
struct value_options {
    word_option words[2] = {{"-null", nullptr}, {"-columns", nullptr}};
    int first = 2; /* the first word after them */

    value_options(int objc, Tcl_Obj *const objv[]) { first = leading_options(objc, objv, 2, words); }
    Tcl_Obj *null_text() const { return words[0].value; }
    result_form form() const
    {
        result_form f;
        f.null_obj = words[0].value;
        f.binary_bytes = true;
        f.fractions = true;
        f.names_var = words[1].value;
        return f;
    }
};

/*
 * conn rows ?-null text? ?-columns varName? sql ?value ...?
 *
 * Runs sql once with the values and returns its rows as a list of rows
 * (binary columns as byte arrays, NULL as "null" or the -null text), or
 * its row count. The number of values must be that of the markers.
 */
int method_rows(connection *st, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    value_options options(objc, objv);
    int first = options.first;
    if (objc - first < 1) {
        throw argsError("rows ?-null text? ?-columns varName? sql ?value ...?");
    }
    run_counted(st, sql_text{nullptr, objv[first]},
                parameter_values::as_objects(objc - first - 1, objv + first + 1,
                                             options.null_text()),
                after_run::reset_bound_params);
    return get_rows(st, interp, options.form());
}

/*
 * conn results sql ?value ...?
 *
 * Runs sql once with the values and returns every result it gives, as a
 * prepared statement's results does.
 */
int method_results(connection *st, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc < 3) {
        throw argsError("results sql ?value ...?");
    }
    run_counted(st, sql_text{nullptr, objv[2]},
                parameter_values::as_objects(objc - 3, objv + 3, nullptr),
                after_run::reset_bound_params);
    result_form form;
    form.binary_bytes = true;
    form.fractions = true;
    return get_result_sets(st, interp, form);
}

/*
 * conn foreach ?-null text? ?-columns varName? varName sql ?value ...? body
 *
 * Runs sql once with the values and evaluates body once per row, as a
 * prepared statement's foreach does.
 */
int method_foreach(connection *st, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    value_options options(objc, objv);
    int first = options.first;
    if (objc - first < 3) {
        throw argsError("foreach ?-null text? ?-columns varName? varName sql ?value ...? body");
    }
    run_counted(st, sql_text{nullptr, objv[first + 1]},
                parameter_values::as_objects(objc - first - 3, objv + first + 2,
                                             options.null_text()),
                after_run::reset_bound_params);
    return loop_rows(st, interp, options.form(), objv[first], objv[objc - 1]);
}

/*
 *----------------------------------------------------------------------
 *
 * drop_statements --
 *
 *	Drops every prepared statement of the connection and deletes its
 *	command; called as the connection goes.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Each statement's handle is dropped and its record detached before
 *	its command is deleted, so that a statement whose command is
 *	already on its way out (a delete trace that deletes the connection)
 *	is left with no handle and no connection either. The connection is
 *	busy by then: a script of a delete trace can start nothing on it.
 *
 *----------------------------------------------------------------------
 */

void drop_statements(connection *conn) noexcept
{
    while (conn->statements != nullptr) {
        prepared *p = conn->statements;
        Tcl_Command token = p->token;
        p->handle.hdbc = SQL_NULL_HDBC;
        detach(p);
        if (token != nullptr) {
            Tcl_DeleteCommandFromToken(conn->interp, token);
        }
    }
}

void forget_statements(connection *conn) noexcept
{
    for (prepared *p = conn->statements; p != nullptr; p = p->next) {
        if (p->handle.hstmt != SQL_NULL_HSTMT) {
            SQLFreeStmt(p->handle.hstmt, SQL_DROP);
            p->handle.hstmt = SQL_NULL_HSTMT;
        }
        p->handle.hdbc = SQL_NULL_HDBC;
    }
}

/*
 * Gives every prepared statement of the connection the query timeout,
 * which each takes to its driver before its next run.
 */
void set_statements_timeout(connection *conn, SQLULEN seconds) noexcept
{
    for (prepared *p = conn->statements; p != nullptr; p = p->next) {
        p->handle.timeout_wanted = seconds;
    }
}
