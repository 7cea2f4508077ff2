/*
 * delivery.cpp --
 *
 *	The delivery of an executed statement's outcome, in the three
 *	shapes a script takes it: get_results (the result array, row 0
 *	describing the columns, and "rows cols", or the row count),
 *	get_rows (a list of rows) and loop_rows (each row handed to a
 *	script). Each describes the columns, then runs the one fetch loop
 *	with the store of its shape.
 */

#include "results/readers.h"
#include "results/stores.h"

using namespace results;

namespace {

/*
 * Sets the variable that -columns names, in the current scope, to the
 * list of the column names; a variable Tcl refuses (an array, a trace's
 * error) stops the delivery with Tcl's message.
 */
void set_names(Tcl_Interp *interp, Tcl_Obj *var, Tcl_Obj *names)
{
    if (Tcl_ObjSetVar2(interp, var, nullptr, names, TCL_LEAVE_ERR_MSG) == nullptr) {
        throw tclError();
    }
}

/*
 * The delivery of one result: the descriptions of its columns (row 0 of
 * the array, and a list when asked), then the rows, read and stored as
 * the result's size and the driver allow (see first_rows).
 */
class delivery {
  public:
    delivery(statement_handle *st, Tcl_Interp *interp, shared_objects *shared, Tcl_Obj *array_name,
             std::int64_t count_before, const result_form &form)
        : cx(st, interp, shared, array_name, form), quiet_since(count_before)
    {
    }
    delivery(const delivery &) = delete;
    delivery &operator=(const delivery &) = delete;

    void describe_columns(int cols, const result_form &form);
    bool overwrite = false; /* the array is written over, not made anew (written_over) */
    std::int64_t fetch_to_array(int cols);
    template <typename Store>
    void fetch_to(Store &store, int cols);
    result_context &context() { return cx; }

  private:
    const char *column_name(SQLUSMALLINT col, SQLSMALLINT *type, SQLULEN *precision,
                            SQLSMALLINT *scale, SQLSMALLINT *nullable);
    bool bind_columns(int cols);
    bool may_batch();
    template <typename Store, typename Rest>
    std::int64_t fetch_rows(Store &first, int cols, Rest rest);

    result_context cx;
    std::int64_t quiet_since; /* commands run before the array was cleared, or -1 */
    column_table columns;
};

/*
 * Describes column col into buf (or long_text when the name does not fit)
 * and returns the name.
 */
const char *delivery::column_name(SQLUSMALLINT col, SQLSMALLINT *type, SQLULEN *precision,
                                  SQLSMALLINT *scale, SQLSMALLINT *nullable)
{
    statement_handle *st = cx.st;
    auto describe = [st, col, type, precision, scale, nullable](char *name, SQLSMALLINT size,
                                                                 SQLSMALLINT *wcb) {
        if (!sql_ok(SQLDescribeCol(st->hstmt, col, reinterpret_cast<SQLCHAR *>(name), size, wcb,
                                   type, precision, scale, nullable))) {
            throw sqlError(SQLERR_CLOSE_CURSOR);
        }
    };
    /*
     * A name buffer of the usual names' size: unixODBC fills the whole
     * buffer given (strncpy) when it converts a Unicode driver's name, which
     * for the whole text buffer cost more than the rest of the call.
     */
    const SQLSMALLINT first_name_size = 256;
    static_assert(first_name_size <= sizeof cx.buf, "the first name buffer is the text buffer's");
    return read_whole_text<SQLSMALLINT>(describe, cx.buf, first_name_size, max_name_size,
                                        cx.long_text);
}

/*
 *----------------------------------------------------------------------
 *
 * column_list --
 *
 *	The descriptions of a result's columns for form.columns, one text
 *	each: the list of the statement's last run is kept as long as every
 *	description is the same (a prepared statement run again describes
 *	the same columns), else a new list is made from the first column
 *	that differs. The old list is read through Tcl_ListObjIndex at
 *	every column, never through a pointer into it: a trace that runs
 *	between two columns may have shimmered it.
 *
 *----------------------------------------------------------------------
 */

class column_list {
  public:
    column_list(const result_form &form, int cols) : target(form.columns)
    {
        Tcl_Size n = 0;
        if (target != nullptr && *target != nullptr &&
            Tcl_ListObjLength(nullptr, *target, &n) == TCL_OK && n == cols) {
            same = true;
        }
    }
    column_list(const column_list &) = delete;
    column_list &operator=(const column_list &) = delete;

    Tcl_Obj *add(int col, const char *name, size_t name_len, const char *rest, size_t rest_len);
    void finish();

  private:
    Tcl_Obj **target;
    bool same = false;    /* the old list holds every description so far */
    held_obj fresh{nullptr};
};

/*
 * Adds column col's description; returns the old list's object of it when
 * that is the same, else null.
 */
Tcl_Obj *column_list::add(int col, const char *name, size_t name_len, const char *rest,
                          size_t rest_len)
{
    if (target == nullptr) {
        return nullptr;
    }
    if (same) {
        Tcl_Obj *old = nullptr;
        Tcl_Size len = 0;
        if (Tcl_ListObjIndex(nullptr, *target, col - 1, &old) == TCL_OK && old != nullptr) {
            const char *text = Tcl_GetStringFromObj(old, &len);
            if (static_cast<size_t>(len) == name_len + rest_len &&
                std::memcmp(text, name, name_len) == 0 &&
                std::memcmp(text + name_len, rest, rest_len) == 0) {
                return old;
            }
        }
        same = false;
        Tcl_Obj *list = Tcl_NewObj();
        for (int i = 0; i < col - 1; i++) {
            Tcl_ListObjIndex(nullptr, *target, i, &old);
            Tcl_ListObjAppendElement(nullptr, list, old);
        }
        fresh.reset(list);
    } else if (fresh.get() == nullptr) {
        fresh.reset(Tcl_NewObj());
    }
    Tcl_Obj *description = tcl_text_obj(name, name_len);
    Tcl_AppendToObj(description, rest, static_cast<int>(rest_len));
    Tcl_ListObjAppendElement(nullptr, fresh.get(), description);
    return nullptr;
}

/* Gives form.columns its list: the old one when nothing differed. */
void column_list::finish()
{
    if (target == nullptr || same) {
        return;
    }
    Tcl_Obj *list = fresh.get() != nullptr ? fresh.get() : Tcl_NewObj();
    Tcl_IncrRefCount(list);
    if (*target != nullptr) {
        Tcl_DecrRefCount(*target);
    }
    *target = list;
}

/*
 * Describes the columns: into row 0 of the array when there is one, each
 * element "name type precision scale nullable" written twice (the name,
 * then the rest appended), and into the form's column list. Notes how
 * each column's values will be read.
 */
void delivery::describe_columns(int cols, const result_form &form)
{
    if (cols > 0) {
        columns.reset(static_cast<size_t>(cols) + 1);
    }
    column_list descriptions(form, cols);
    held_obj names(form.names_var != nullptr ? Tcl_NewObj() : nullptr);
    for (int col = 1; col <= cols; col++) {
        char idx[2 + decimal_room] = {'0', ','};
        size_t idx_len =
            static_cast<size_t>(put_decimal(idx + 2, static_cast<std::uint64_t>(col)) - idx);
        SQLSMALLINT type = 0, scale = 0, nullable = 0;
        SQLULEN precision = 0;
        const char *name = column_name(static_cast<SQLUSMALLINT>(col), &type, &precision, &scale,
                                       &nullable);
        size_t name_len = std::strlen(name);
        columns[col].type = type;
        columns[col].kind = kind_of(type, cx.binary_bytes, cx.datetime_text);
        columns[col].bound_size = first_bound_size(precision);

        /* " %d %ld %d %d" */
        char rest[4 * (decimal_room + 2)];
        char *p = rest;
        *p++ = ' ';
        p = put_signed(p, type);
        *p++ = ' ';
        p = put_signed(p, static_cast<std::int64_t>(precision));
        *p++ = ' ';
        p = put_signed(p, scale);
        *p++ = ' ';
        p = put_signed(p, nullable);
        size_t rest_len = static_cast<size_t>(p - rest);
        Tcl_Obj *known = descriptions.add(col, name, name_len, rest, rest_len);
        if (names.get() != nullptr) {
            Tcl_ListObjAppendElement(nullptr, names.get(), tcl_text_obj(name, name_len));
        }

        if (cx.array_name.get() != nullptr) {
            held_obj key(key_obj(cx.shared, 0, col, idx, idx_len)); /* a refused store throws */
            if (overwrite && known != nullptr) {
                /* Over the last run's array: the description it holds, written once. */
                store_element(cx, key.get(), known);
                continue;
            }
            store_element(cx, key.get(), tcl_text_obj(name, name_len));
            store_element(cx, key.get(), Tcl_NewStringObj(rest, static_cast<int>(rest_len)),
                          TCL_APPEND_VALUE);
        }
    }
    descriptions.finish();
    if (names.get() != nullptr) {
        set_names(cx.interp, form.names_var, names.get());
    }
}

/*
 *----------------------------------------------------------------------
 *
 * delivery::bind_columns --
 *
 *	Binds every column for bound_reader, each with its indicator, when
 *	the driver has SQLBindCol and allows SQLGetData on bound columns
 *	(SQL_GD_BOUND), which reads an overflowing value again.
 *
 * Results:
 *	True when the columns are bound; false when the driver has no
 *	SQLBindCol, no SQL_GD_BOUND, refuses a binding, or an earlier
 *	result's buffers are still bound: values are then read with
 *	SQLGetData as for the first rows.
 *
 * Side effects:
 *	st->bound owns the buffers from the first binding on; a refused
 *	binding unbinds the others.
 *
 *----------------------------------------------------------------------
 */

bool delivery::bind_columns(int cols)
{
    statement_handle *st = cx.st;
    if (st->bound != nullptr) {
        return false;
    }
    SQLUSMALLINT exists = 0;
    if (!sql_ok(SQLGetFunctions(st->hdbc, SQL_API_SQLBINDCOL, &exists)) || exists == 0) {
        return false;
    }
    SQLUINTEGER extensions = 0;
    if (!sql_ok(SQLGetInfo(st->hdbc, SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions,
                           nullptr)) ||
        (extensions & SQL_GD_BOUND) == 0) {
        return false;
    }
    st->bound = new column_buffers(cols);
    for (int col = 1; col <= cols; col++) {
        column_buffers::column &c = st->bound->columns[static_cast<size_t>(col)];
        SQLRETURN rc;
        if (columns[col].kind == TIMESTAMP_VALUE) {
            c.ctype = SQL_C_TIMESTAMP;
            rc = SQLBindCol(st->hstmt, static_cast<SQLUSMALLINT>(col), SQL_C_TIMESTAMP, &c.ts,
                            sizeof c.ts, &c.indicator);
        } else {
            c.ctype = columns[col].kind == BYTES_VALUE ? SQL_C_BINARY : SQL_C_CHAR;
            c.integer = columns[col].kind == INTEGER_VALUE;
            c.size = columns[col].bound_size;
            c.text.reset(new char[static_cast<size_t>(c.size)]);
            rc = SQLBindCol(st->hstmt, static_cast<SQLUSMALLINT>(col), c.ctype, c.text.get(),
                            c.size, &c.indicator);
        }
        if (!sql_ok(rc)) {
            /* The buffers stay with the record until an unbind succeeds. */
            free_statement(st, STATEMENT_COLUMNS);
            return false;
        }
    }
    return true;
}

/*
 * True when the rest of the result may be stored in batches: Tcl's own
 * `array set` is there and no script can watch the array being filled
 * (no_script_ran_since states why the count tells).
 */
bool delivery::may_batch()
{
    return has_array_set() && no_script_ran_since(cx.interp, cx.array_name.get(), quiet_since);
}

/*
 *----------------------------------------------------------------------
 *
 * delivery::fetch_rows --
 *
 *	Rows 1 onward, the one fetch loop of every result. The first
 *	first_rows rows are read with SQLGetData into first, as a small
 *	result needs nothing else. A result that goes on past them gets
 *	its reader chosen once: bound columns where the driver allows
 *	them, else SQLGetData still; rest(reader, row) then reads the
 *	other rows from row on with that reader, into the store it
 *	chooses, and returns the number of the first row not fetched.
 *
 * Results:
 *	The number of rows fetched.
 *
 * Side effects:
 *	What the stores do. When a call fails, the values read before it
 *	are stored before the failure is reported.
 *
 *----------------------------------------------------------------------
 */

template <typename Store, typename Rest>
std::int64_t delivery::fetch_rows(Store &first, int cols, Rest rest)
{
    getdata_reader values(cx, columns);
    bool ended = false;
    std::int64_t row = fetch_with(cx, values, first, cols, 1, first_rows, &ended);
    if (!ended) {
        if (bind_columns(cols)) {
            cx.shared->counts.bound++;
            bound_reader buffers(cx, values, cx.st->bound, cols);
            row = rest(buffers, row);
        } else {
            row = rest(values, row);
        }
    }
    return row - 1;
}

/*
 * Every row into the result array: the rest of a large result in batches
 * where no script can watch the array, else one element at a time.
 */
std::int64_t delivery::fetch_to_array(int cols)
{
    element_store elements(cx);
    return fetch_rows(elements, cols, [this, cols, &elements](auto &reader, std::int64_t row) {
        bool ended = false;
        if (may_batch()) {
            batch_store batches(cx);
            return fetch_with(cx, reader, batches, cols, row, -1, &ended);
        }
        return fetch_with(cx, reader, elements, cols, row, -1, &ended);
    });
}

/* Every row into one store. */
template <typename Store>
void delivery::fetch_to(Store &store, int cols)
{
    fetch_rows(store, cols, [this, cols, &store](auto &reader, std::int64_t row) {
        bool ended = false;
        return fetch_with(cx, reader, store, cols, row, -1, &ended);
    });
}

/*
 * The number of result columns of the statement just executed, after its
 * row count, which a statement without columns gives as its result.
 * Returns 0 with that count as the interpreter result.
 */
int result_columns(statement_handle *st, Tcl_Interp *interp)
{
    /* -1, "cannot tell", for a driver that succeeds without writing it
       (psqlodbc after drop table). */
    SQLLEN rows = -1;
    if (!sql_ok(SQLRowCount(st->hstmt, &rows))) {
        throw sqlError(SQLERR_CLOSE_CURSOR);
    }
    SQLSMALLINT cols = 0;
    if (!sql_ok(SQLNumResultCols(st->hstmt, &cols))) {
        throw sqlError(SQLERR_CLOSE_CURSOR);
    }
    if (cols < 0) {
        throw tclError(negative_columns);
    }
    if (cols == 0) {
        char text[48];
        char *end = put_signed(text, rows);
        Tcl_SetObjResult(interp, Tcl_NewStringObj(text, static_cast<int>(end - text)));
    }
    return cols;
}

/* A result without columns: its column list is empty, its names too. */
void no_columns(Tcl_Interp *interp, const result_form &form)
{
    column_list none(form, 0);
    none.finish();
    if (form.names_var != nullptr) {
        /* The row count is the result: a trace on the variable may not change it. */
        held_obj count(Tcl_GetObjResult(interp));
        set_names(interp, form.names_var, Tcl_NewObj());
        Tcl_SetObjResult(interp, count.get());
    }
}

/*
 * Hands the result of the statement just executed to use(delivery, cols)
 * once its columns are described, and closes the cursor after; a
 * statement without result columns gives its row count instead. Returns
 * what use returns.
 */
template <typename Use>
int deliver_rows(statement_handle *st, Tcl_Interp *interp, const result_form &form, Use use,
                 int cleanup = STATEMENT_CURSOR)
{
    int cols = result_columns(st, interp);
    if (cols == 0) {
        no_columns(interp, form);
        return TCL_OK;
    }
    delivery d(st, interp, objects_for(st, interp), nullptr, -1, form);
    d.describe_columns(cols, form);
    int code = use(d, cols);
    free_statement(st, cleanup);
    return code;
}

/*
 * A prepared statement's execute writes over the array its last run left
 * when that had at most kept_rows rows.
 */
const std::int64_t kept_rows = 32;

/*
 * True when the result may be written over the array of the statement's
 * last run (left): the array is there under its plain name (the global
 * namespace, or a procedure) with as many elements as that run left, and
 * the result has as many columns.
 */
bool may_write_over(Tcl_Interp *interp, shared_objects *shared, const char *name,
                    const array_shape &left, int cols)
{
    if (left.rows < 0 || left.cols != cols ||
        Tcl_GetCurrentNamespace(interp) != Tcl_GetGlobalNamespace(interp)) {
        return false;
    }
    std::int64_t elements = array_size(interp, array_name_of(shared, name));
    return elements > 0 && elements == (left.rows + 1) * left.cols;
}

/* The text "row,col" of an element's key. */
std::string key_text(std::int64_t row, int col)
{
    char text[2 * decimal_room + 2];
    char *end = put_decimal(text, static_cast<std::uint64_t>(row));
    *end++ = ',';
    end = put_decimal(end, static_cast<std::uint64_t>(col));
    return std::string(text, static_cast<size_t>(end - text));
}

/*
 *----------------------------------------------------------------------
 *
 * write_over --
 *
 *	Delivers the result into the array that the statement's last run
 *	left (may_write_over), instead of unsetting it and making it anew:
 *	row 0 and the rows are written over the elements there (row 0's
 *	descriptions, where they are the same, as the objects the
 *	statement's column list holds, each in one write), then the
 *	elements of the rows the last run had beyond this one's are unset.
 *
 *	The array then holds exactly this result's elements whatever it
 *	held before: every one was written, only elements this result does
 *	not have were unset, and it has as many elements as this result
 *	when it has nothing else, which is checked. Had a script put other
 *	elements there since (keeping the count), the array is made anew
 *	from what was written. No element is read before it is written and
 *	no batch is stored: a trace on the array or its elements, which
 *	the array keeps from run to run, sees every element written.
 *
 * Results:
 *	The number of rows fetched.
 *
 * Side effects:
 *	The array; what delivery throws.
 *
 *----------------------------------------------------------------------
 */

std::int64_t write_over(statement_handle *st, Tcl_Interp *interp, shared_objects *shared,
                        const result_form &form, int cols, const array_shape &left)
{
    Tcl_Obj *name = array_name_of(shared, st->result);
    std::int64_t fetched;
    {
        delivery d(st, interp, shared, name, -1, form);
        d.overwrite = true;
        d.describe_columns(cols, form);
        fetched = d.fetch_to_array(cols);
    }
    for (std::int64_t row = fetched + 1; row <= left.rows; row++) {
        for (int col = 1; col <= cols; col++) {
            Tcl_UnsetVar2(interp, st->result, key_text(row, col).c_str(), 0);
        }
    }
    if (array_size(interp, name) == (fetched + 1) * cols) {
        return fetched;
    }
    /* Other elements were there: the array anew, with this result's. */
    held_obj pairs(Tcl_NewObj());
    for (std::int64_t row = 0; row <= fetched; row++) {
        for (int col = 1; col <= cols; col++) {
            std::string key = key_text(row, col);
            Tcl_Obj *value = Tcl_GetVar2Ex(interp, st->result, key.c_str(), 0);
            if (value != nullptr) {
                Tcl_ListObjAppendElement(nullptr, pairs.get(),
                                         Tcl_NewStringObj(key.data(), static_cast<Tcl_Size>(key.size())));
                Tcl_ListObjAppendElement(nullptr, pairs.get(), value);
            }
        }
    }
    Tcl_UnsetVar(interp, st->result, 0);
    Tcl_Size n = 0;
    Tcl_Obj **items = nullptr;
    Tcl_ListObjGetElements(nullptr, pairs.get(), &n, &items);
    for (Tcl_Size i = 0; i + 1 < n; i += 2) {
        if (Tcl_ObjSetVar2(interp, name, items[i], items[i + 1], TCL_LEAVE_ERR_MSG) == nullptr) {
            throw tclError();
        }
    }
    return fetched;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * get_results --
 *
 *	Delivers the outcome of the statement just executed on st->hstmt.
 *
 * Results:
 *	TCL_OK. The command result is the row count for a statement
 *	without result columns, else "rows cols".
 *
 * Side effects:
 *	For a result set: the result array in the current scope is
 *	replaced and the cursor is closed. Throws sqlError (close cursor)
 *	when an ODBC call fails, leaving the array partly written.
 *
 *----------------------------------------------------------------------
 */

int get_results(statement_handle *st, Tcl_Interp *interp, const result_form &form)
{
    int cols = result_columns(st, interp);
    array_shape left;
    if (form.last != nullptr) {
        left = *form.last;
        form.last->rows = -1; /* until this run has filled the array */
    }
    if (cols == 0) {
        no_columns(interp, form);
        return TCL_OK;
    }
    std::int64_t fetched;
    {
        shared_objects *shared = objects_for(st, interp);
        if (may_write_over(interp, shared, st->result, left, cols)) {
            fetched = write_over(st, interp, shared, form, cols, left);
        } else {
            std::int64_t quiet_since = command_count(interp, shared->null_obj);
            delivery d(st, interp, shared, clear_result_array(interp, shared, st->result),
                       quiet_since, form);
            d.describe_columns(cols, form);
            fetched = d.fetch_to_array(cols);
        }
    }
    if (form.last != nullptr && fetched <= kept_rows) {
        form.last->rows = fetched;
        form.last->cols = cols;
    }
    char text[48];
    char *end = put_signed(text, fetched);
    *end++ = ' ';
    end = put_signed(end, cols);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text, static_cast<int>(end - text)));
    free_statement(st, STATEMENT_CURSOR);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * get_rows --
 *
 *	Delivers the outcome of the statement just executed on st->hstmt
 *	as a value: the rows of a result set as a list of rows, each the
 *	list of its column values, read as form says.
 *
 * Results:
 *	TCL_OK. The command result is the list of rows, or the row count
 *	for a statement without result columns.
 *
 * Side effects:
 *	The cursor is closed. Throws as get_results does; no array is
 *	touched.
 *
 *----------------------------------------------------------------------
 */

int get_rows(statement_handle *st, Tcl_Interp *interp, const result_form &form,
             int cleanup)
{
    return deliver_rows(st, interp, form, [interp](delivery &d, int cols) {
        row_list_store rows(d.context(), cols);
        d.fetch_to(rows, cols);
        Tcl_SetObjResult(interp, rows.result());
        return TCL_OK;
    }, cleanup);
}

/*
 *----------------------------------------------------------------------
 *
 * loop_rows --
 *
 *	Runs body once per row of the statement just executed on
 *	st->hstmt, with var set to the row's list of values in the current
 *	scope, fetching each row as the loop comes to it: memory stays
 *	that of one row (and what the driver holds) however long the
 *	result.
 *
 * Results:
 *	The loop's code: TCL_OK with an empty result when the rows ran out
 *	or the body broke the loop; the body's error, return or other
 *	code with its result. A statement without result columns runs the
 *	body never and gives its row count.
 *
 * Side effects:
 *	Whatever the body does; the cursor is closed on every way out.
 *	Throws as get_results does when a call fails, after the rows
 *	before were handed to the body.
 *
 *----------------------------------------------------------------------
 */

int loop_rows(statement_handle *st, Tcl_Interp *interp, const result_form &form, Tcl_Obj *var,
              Tcl_Obj *body)
{
    held_obj loop_var(var), loop_body(body); /* the body may change what held them */
    return deliver_rows(st, interp, form, [interp, var, body](delivery &d, int cols) {
        loop_store loop(d.context(), cols, var, body);
        d.fetch_to(loop, cols);
        if (loop.code() == TCL_OK) {
            Tcl_ResetResult(interp);
        }
        return loop.code();
    });
}

