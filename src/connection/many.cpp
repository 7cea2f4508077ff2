/*
 * many.cpp --
 *
 *	executemany: a prepared statement run once for each row of a list,
 *	in one call. Where the driver takes arrays of parameter values
 *	(SQLParamOptions; the driver manager maps it to an ODBC 3 driver's
 *	parameter set size) and an array of their statuses, which alone
 *	tells which row of a failed block failed, the rows go in blocks:
 *	each parameter is bound once per block, to an array of that block's
 *	values, and one SQLExecute runs them all. Elsewhere, for a statement
 *	with declared types, and from the row on which a driver declined a
 *	block, each row runs as the statement's execute runs it. Either way
 *	the statement runs through the one run path (run_prepared).
 */

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "many.h"
#include "results/tcl_internals.h"

namespace {

/*
 * A block holds at most block_rows rows, and no more rows than fit in
 * block_bytes of value buffers (a block always takes one row, however
 * long). Measured with 100,000 rows of three values, the time stops
 * falling at about 300 rows a block: from 300 to 10,000 rows it stays
 * within the noise on PostgreSQL's drivers (1.24-1.36 s) and MariaDB's
 * (0.23-0.26 s); with 100, MariaDB's takes 0.29 s. 1,000 rows of ordinary
 * size need buffers of some tens of kilobytes.
 */
const size_t block_rows = 1000;
const size_t block_bytes = size_t(1) << 20;

/* One value of a row, as it is bound: its kind and its bytes in the driver's form. */
struct param_value {
    untyped_kind kind;
    const char *bytes;
    size_t length;
};

/*
 *----------------------------------------------------------------------
 *
 * value_of --
 *
 *	How one value of a row is bound into a block, as the statement's
 *	execute binds a value without a type (untyped_kind_of): binary,
 *	NULL, or text in the driver's form. The one place where a value of
 *	executemany's arrays is looked at.
 *
 * Results:
 *	The value's kind and bytes; they stay valid while obj and converted
 *	are left alone.
 *
 * Side effects:
 *	A text that differs in the driver's form is converted into a new
 *	string at the end of converted. Throws msgError for a text the
 *	driver's form cannot hold.
 *
 *----------------------------------------------------------------------
 */

param_value value_of(Tcl_Obj *obj, Tcl_Obj *null_text, std::deque<std::string> &converted)
{
    Tcl_Size n = 0;
    untyped_kind kind = untyped_kind_of(obj, null_text);
    if (kind == untyped_kind::null) {
        return {kind, nullptr, 0};
    }
    if (kind != untyped_kind::text) {
        const char *bytes = reinterpret_cast<const char *>(Tcl_GetByteArrayFromObj(obj, &n));
        return {kind, bytes, static_cast<size_t>(n)};
    }
    const char *text = Tcl_GetStringFromObj(obj, &n);
    size_t length = static_cast<size_t>(n);
    if (!same_in_both_forms(text, length)) {
        converted.push_back(driver_form(text, length));
        return {kind, converted.back().data(), converted.back().size()};
    }
    return {kind, text, length};
}

/* The C and SQL types of a parameter of a kind. */
struct kind_types {
    SQLSMALLINT ctype;
    SQLSMALLINT sqltype;
};
const kind_types types_of_kind[] = {
    {SQL_C_CHAR, SQL_CHAR},               /* null */
    {SQL_C_CHAR, SQL_CHAR},               /* text */
    {SQL_C_BINARY, SQL_VARBINARY},        /* varbinary */
    {SQL_C_BINARY, SQL_LONGVARBINARY},    /* longvarbinary */
};
static_assert(sizeof types_of_kind / sizeof types_of_kind[0] == 4, "a row for each kind");

/*
 * The rows of one block, bound column by column: parameter c is bound to
 * an array of the block's values of column c, each element stride bytes
 * long, with an array of their lengths (SQL_NULL_DATA for NULL).
 */
class value_block : public parameter_block {
  public:
    explicit value_block(int columns) : cols(columns), arrays(static_cast<size_t>(columns)) {}

    int count() const override { return cols; }
    void bind(statement_handle *st) const override;

    size_t plan(Tcl_Obj *const rows[], size_t first, size_t total, Tcl_Obj *null_text);
    void fill();
    size_t size() const { return rows; }
    /* Every parameter was bound for the last run: a failure after is its rows'. */
    mutable bool bound = false;

  private:
    struct column_array {
        untyped_kind kind = untyped_kind::null;
        size_t width = 0;         /* the longest value's length */
        std::vector<char> data;   /* rows x stride bytes */
        std::vector<SQLLEN> lengths;
        size_t stride() const { return width > 0 ? width : 1; }
    };
    bool takes(const param_value *row, size_t *bytes) const;

    int cols;
    size_t rows = 0;
    std::vector<column_array> arrays;
    std::vector<param_value> values;    /* rows x cols, row by row */
    std::deque<std::string> converted;  /* texts converted for the driver */
};

/*
 * True when a row of values may join the block: each value's kind is
 * that of its column's values so far (NULL goes with any), and the
 * buffers grown for it stay within block_bytes; *bytes is then their size.
 */
bool value_block::takes(const param_value *row, size_t *bytes) const
{
    size_t per_row = 0;
    for (size_t c = 0; c < arrays.size(); c++) {
        const column_array &a = arrays[c];
        if (row[c].kind != untyped_kind::null && a.kind != untyped_kind::null && row[c].kind != a.kind) {
            return false;
        }
        per_row += std::max<size_t>(std::max(a.width, row[c].length), 1) + sizeof(SQLLEN);
    }
    *bytes = per_row * (rows + 1);
    return rows == 0 || *bytes <= block_bytes;
}

/*
 *----------------------------------------------------------------------
 *
 * value_block::plan --
 *
 *	Takes the rows from first on into the block, as many as it holds
 *	(block_rows, block_bytes, one kind per column), each a list of cols
 *	values.
 *
 * Results:
 *	The number of rows taken, at least one.
 *
 * Side effects:
 *	The block's values and column kinds and widths; what value_of
 *	throws.
 *
 *----------------------------------------------------------------------
 */

size_t value_block::plan(Tcl_Obj *const list[], size_t first, size_t total, Tcl_Obj *null_text)
{
    rows = 0;
    values.clear();
    converted.clear();
    for (column_array &a : arrays) {
        a.kind = untyped_kind::null;
        a.width = 0;
    }
    std::vector<param_value> row(static_cast<size_t>(cols));
    for (size_t r = first; r < total && rows < block_rows; r++) {
        Tcl_Size n = 0;
        Tcl_Obj **objs = nullptr;
        Tcl_ListObjGetElements(nullptr, list[r], &n, &objs);
        for (size_t c = 0; c < row.size(); c++) {
            row[c] = value_of(objs[c], null_text, converted);
        }
        size_t bytes = 0;
        if (!takes(row.data(), &bytes)) {
            break;
        }
        for (size_t c = 0; c < row.size(); c++) {
            column_array &a = arrays[c];
            if (row[c].kind != untyped_kind::null) {
                a.kind = row[c].kind;
            }
            a.width = std::max(a.width, row[c].length);
        }
        values.insert(values.end(), row.begin(), row.end());
        rows++;
    }
    return rows;
}

/* Copies the block's values into the arrays that its parameters are bound to. */
void value_block::fill()
{
    for (size_t c = 0; c < arrays.size(); c++) {
        column_array &a = arrays[c];
        size_t stride = a.stride();
        a.data.resize(rows * stride);
        a.lengths.resize(rows);
        for (size_t r = 0; r < rows; r++) {
            const param_value &v = values[r * arrays.size() + c];
            if (v.kind == untyped_kind::null) {
                a.lengths[r] = SQL_NULL_DATA;
                continue;
            }
            if (v.length > 0) {
                std::memcpy(&a.data[r * stride], v.bytes, v.length);
            }
            a.lengths[r] = static_cast<SQLLEN>(v.length);
        }
    }
}

void value_block::bind(statement_handle *st) const
{
    for (size_t c = 0; c < arrays.size(); c++) {
        const column_array &a = arrays[c];
        const kind_types &types = types_of_kind[static_cast<size_t>(a.kind)];
        SQLRETURN rc = SQLBindParameter(
            st->hstmt, static_cast<SQLUSMALLINT>(c + 1), SQL_PARAM_INPUT, types.ctype,
            types.sqltype, static_cast<SQLULEN>(a.stride()), 0,
            const_cast<char *>(a.data.data()), static_cast<SQLLEN>(a.stride()),
            const_cast<SQLLEN *>(a.lengths.data()));
        if (!sql_ok(rc)) {
            throw sqlError(SQLERR_RESET_PARAMS);
        }
    }
    bound = true;
}

/*
 * The number of values each row must have: the statement's, as the
 * driver counts its parameter markers or its declared types tell, else
 * (neither tells) the first row's.
 */
int markers_of(const many_target &target, Tcl_Obj *first_row)
{
    if (target.markers >= 0) {
        return target.markers;
    }
    Tcl_Size n = 0;
    Tcl_ListObjLength(nullptr, first_row, &n);
    return static_cast<int>(n);
}

/*
 * True when every parameter binds as its value decides: none has a
 * declared type, none is described as binary. Only such values go into
 * blocks (value_of); a statement with types runs its rows as execute
 * binds them.
 */
bool bound_by_values(const many_target &target)
{
    for (size_t i = 0; i < target.types_count; i++) {
        const param_type &t = target.types[i];
        if (t.from == param_type::origin::declared ||
            (t.from == param_type::origin::described && is_binary_type(t.sql_type))) {
            return false;
        }
    }
    return true;
}

/*
 * True when the driver takes arrays of parameter values: it has
 * SQLParamOptions and the statement has parameters to send in them.
 */
bool takes_arrays(statement_handle *st, int markers, size_t rows)
{
    SQLUSMALLINT exists = 0;
    return markers > 0 && rows > 1 &&
           sql_ok(SQLGetFunctions(st->hdbc, SQL_API_SQLPARAMOPTIONS, &exists)) && exists;
}

/*
 * ODBC 3's information item that tells how a driver counts the rows of
 * parameter arrays, and its answer for one count per parameter set (an
 * ODBC 2 driver does not know the item, and answers something else).
 */
const SQLUSMALLINT param_array_row_counts = 153;
const SQLUINTEGER counts_per_set = 1;

/*
 * True when the driver gives one row count for each parameter set of an
 * execution, each a result of its own, rather than one for them all.
 */
bool counts_each_set(statement_handle *st)
{
    SQLUINTEGER counts = 0;
    SQLUSMALLINT exists = 0;
    return sql_ok(SQLGetInfo(st->hdbc, param_array_row_counts, &counts, sizeof counts,
                             nullptr)) &&
           counts == counts_per_set &&
           sql_ok(SQLGetFunctions(st->hdbc, SQL_API_SQLMORERESULTS, &exists)) && exists;
}

/*
 * The parameter status array of ODBC 3 (SQL_ATTR_PARAM_STATUS_PTR), set
 * through SQLSetStmtOption, which the driver manager passes on as a
 * statement attribute, and the statuses a driver writes into it. A
 * driver that takes no such array gets no blocks: where a block fails,
 * only its statuses tell which row failed and what ran before it.
 */
const SQLUSMALLINT status_success = 0;
const SQLUSMALLINT status_success_with_info = 6;
const SQLUSMALLINT status_error = 5;
const SQLUSMALLINT status_unwritten = 0xffff; /* no status of ODBC's */

/*
 * The run of executemany: the rows, where it has got to, the row count
 * so far, and the state the statement is in (its parameter set size, the
 * arrays the driver writes into).
 */
class many_run {
  public:
    many_run(const many_target &t, Tcl_Obj *const list[], size_t count)
        : target(t), st(t.handle), rows(list), total(count)
    {
    }
    ~many_run() { one_set_again(); }
    many_run(const many_run &) = delete;
    many_run &operator=(const many_run &) = delete;

    void run(int markers);
    Tcl_WideInt row_count() const { return affected; }
    void one_set_again() noexcept;

    /* The rows (from 1) of the failure being reported: first and last. */
    size_t failed_first = 0, failed_last = 0;

  private:
    bool start_blocks();
    size_t run_block(value_block &block, size_t first);
    size_t failed_in_block(size_t first, size_t size);
    void run_rows(size_t first, size_t last);
    void count_rows(bool sets_apart);

    const many_target &target;
    statement_handle *st;
    Tcl_Obj *const *rows;
    size_t total;
    bool in_blocks = false;    /* the driver points at processed and statuses */
    SQLULEN set_size = 1;
    SQLULEN processed = 0;     /* written by the driver as it runs a block */
    std::vector<SQLUSMALLINT> statuses;
    bool has_results = false;  /* the statement gives result sets, closed after each run */
    bool described = false;
    bool each_set = false;
    Tcl_WideInt affected = 0;  /* -1 once the driver did not tell */
};

/*
 * The statement back to one set of values per run, as execute takes it,
 * the driver pointed at none of the run's memory any more; a driver that
 * refuses is asked again before the statement's next method.
 */
void many_run::one_set_again() noexcept
{
    if (in_blocks) {
        in_blocks = false;
        set_size = 1;
        free_statement(st, STATEMENT_PARAMSET);
    }
}

/*
 * Points the driver at the block's status array and row counter: false
 * when it takes no status array (or no parameter arrays).
 */
bool many_run::start_blocks()
{
    /*
     * iODBC passes an ODBC 2 driver the option's value cut to 32 bits: a
     * pointer would reach the driver broken, and it would write the
     * statuses anywhere. Under iODBC rows go one at a time.
     */
    if (platform::iodbc) {
        return false;
    }
    statuses.assign(block_rows, status_unwritten);
    in_blocks = sql_ok(SQLSetStmtOption(st->hstmt, param_status_option,
                                        reinterpret_cast<SQLULEN>(statuses.data())));
    return in_blocks;
}

/*
 * Adds the row count of the run just made (of each parameter set, for a
 * driver that counts them apart) and closes the cursor of a statement
 * that gives results.
 */
void many_run::count_rows(bool sets_apart)
{
    if (!described) {
        SQLSMALLINT cols = 0;
        has_results = sql_ok(SQLNumResultCols(st->hstmt, &cols)) && cols > 0;
        described = true;
    }
    for (;;) {
        SQLLEN n = -1;
        if (!sql_ok(SQLRowCount(st->hstmt, &n))) {
            throw sqlError(SQLERR_CLOSE_CURSOR);
        }
        if (n < 0 || affected < 0) {
            affected = -1;
        } else {
            affected += n;
        }
        if (!sets_apart || SQLMoreResults(st->hstmt) != SQL_SUCCESS) {
            break;
        }
    }
    if (has_results) {
        free_statement(st, STATEMENT_CURSOR);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * many_run::failed_in_block --
 *
 *	After a block of size rows from first (0-based) failed: the row
 *	that failed, as the driver's statuses tell. The first row marked
 *	as an error is it. A driver that marked no row as run or failed
 *	(MariaDB's runs a block as one statement, which fails as a whole)
 *	ran none of them: 0 then, and the caller runs the block's rows one
 *	by one, which finds the row. Otherwise the row the driver's count
 *	of processed sets points at.
 *
 * Results:
 *	The row (from 1) that failed, 0 for none of them, or the block's
 *	rows in failed_first and failed_last when nothing tells.
 *
 *----------------------------------------------------------------------
 */

size_t many_run::failed_in_block(size_t first, size_t size)
{
    bool any_ran = false;
    for (size_t r = 0; r < size; r++) {
        if (statuses[r] == status_error) {
            return first + r + 1;
        }
        any_ran = any_ran || statuses[r] == status_success ||
                  statuses[r] == status_success_with_info;
    }
    bool any_written = std::any_of(statuses.begin(), statuses.begin() + static_cast<long>(size),
                                   [](SQLUSMALLINT s) { return s != status_unwritten; });
    if (!any_ran && any_written) {
        return 0;
    }
    if (processed >= 1 && processed <= size) {
        return first + processed;
    }
    failed_first = first + 1;
    failed_last = first + size;
    return failed_first;
}

/*
 *----------------------------------------------------------------------
 *
 * many_run::run_block --
 *
 *	Runs the rows of a block from first (0-based) in one execution.
 *
 * Results:
 *	The number of the block's rows that ran: fewer than it holds when
 *	the driver declined the block (it would not take an array of its
 *	size: none ran), ran only some of its rows (they are counted), or
 *	failed as a whole; the caller then runs the rest row by row.
 *
 * Side effects:
 *	The statement's parameter set size; its parameters are reset
 *	after the run. A failure of a row is thrown (sqlError) with that
 *	row in failed_first and failed_last.
 *
 *----------------------------------------------------------------------
 */

size_t many_run::run_block(value_block &block, size_t first)
{
    SQLULEN size = block.size();
    if (size != set_size) {
        if (!sql_ok(SQLParamOptions(st->hstmt, size, &processed))) {
            return 0;
        }
        set_size = size;
    }
    block.fill();
    block.bound = false;
    processed = 0;
    std::fill(statuses.begin(), statuses.end(), status_unwritten);
    *target.params_left = 0;
    try {
        run_prepared(st, block, after_run::reset_params);
    } catch (const sqlError &) {
        if (!block.bound) {
            throw;
        }
        size_t failed = failed_in_block(first, size);
        if (failed == 0) {
            return 0;
        }
        if (failed_first == 0) {
            failed_first = failed_last = failed;
        }
        throw;
    }
    count_rows(each_set);
    /* A driver that does not write the count is taken to have run them all. */
    return processed == 0 || processed >= size ? block.size() : processed;
}

/* Runs the rows from first to last (0-based, last not included) one by one, as execute runs them. */
void many_run::run_rows(size_t first, size_t last)
{
    one_set_again();
    for (size_t r = first; r < last; r++) {
        Tcl_Size n = 0;
        Tcl_Obj **values = nullptr;
        Tcl_ListObjGetElements(nullptr, rows[r], &n, &values);
        failed_first = failed_last = r + 1;
        target.run_row(static_cast<int>(n), values);
        count_rows(false);
    }
    failed_first = failed_last = 0;
}

/*
 * Runs every row: in blocks where the driver takes them, else one by one.
 * A block that the driver declined or that failed as a whole is run
 * again row by row, and blocks go on after it.
 */
void many_run::run(int markers)
{
    size_t r = 0;
    if (bound_by_values(target) && takes_arrays(st, markers, total) && start_blocks()) {
        each_set = counts_each_set(st);
        value_block block(markers);
        while (r < total) {
            size_t taken = block.plan(rows, r, total, target.null_text);
            size_t ran = run_block(block, r);
            if (ran == 0 && set_size == 1 && taken > 1) {
                break; /* the driver takes no arrays */
            }
            if (ran < taken) {
                run_rows(r + ran, r + taken);
                if (!start_blocks()) {
                    r += taken;
                    break;
                }
            }
            r += taken;
        }
    }
    run_rows(r, total);
}

/*
 * Puts "row N: " (or "row N-M: ") before the interpreter's result, the
 * report of a failure.
 */
void name_rows(Tcl_Interp *interp, size_t first, size_t last)
{
    std::string rows = "row " + std::to_string(first);
    if (last != first) {
        rows += "-" + std::to_string(last);
    }
    rows += ": ";
    Tcl_Obj *message = Tcl_NewStringObj(rows.data(), static_cast<Tcl_Size>(rows.size()));
    Tcl_AppendObjToObj(message, Tcl_GetObjResult(interp));
    Tcl_SetObjResult(interp, message);
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * execute_many --
 *
 *	stmt executemany rowList
 *
 *	Runs the statement once for each row of rows, each a list of as
 *	many values as the statement has parameters; see many.cpp's head.
 *
 * Results:
 *	TCL_OK with the total number of rows affected (-1 when the driver
 *	did not tell, 0 for no rows). TCL_ERROR with errorCode 07001 when
 *	a row's length differs from the parameters' count, before anything
 *	is sent; with the driver's message, after "row N: ", and its
 *	SQLSTATE as errorCode when row N fails ("row N-M: " when the driver
 *	did not tell which row of a block failed). The rows before a
 *	failing one have run; the transaction decides what stays of them.
 *
 * Side effects:
 *	The executions; the statement is left with one set of values per
 *	run and, after blocks, no parameters bound.
 *
 *----------------------------------------------------------------------
 */

int execute_many(const many_target &target, Tcl_Interp *interp, Tcl_Obj *command, Tcl_Obj *rows)
{
    Tcl_Size count = 0;
    Tcl_Obj **items = nullptr;
    if (Tcl_ListObjGetElements(interp, rows, &count, &items) != TCL_OK) {
        return TCL_ERROR;
    }
    if (count == 0) {
        Tcl_SetObjResult(interp, Tcl_NewWideIntObj(0));
        return TCL_OK;
    }
    int markers = markers_of(target, items[0]);
    many_run run(target, items, static_cast<size_t>(count));
    try {
        for (Tcl_Size r = 0; r < count; r++) {
            Tcl_Size n = 0;
            if (Tcl_ListObjLength(interp, items[r], &n) != TCL_OK) {
                return TCL_ERROR;
            }
            if (n != markers) {
                run.failed_first = run.failed_last = static_cast<size_t>(r) + 1;
                throw wrong_value_count(static_cast<int>(n), markers);
            }
        }
        run.run(markers);
    } catch (...) {
        int code = explain_current(interp, target.handle, Tcl_GetString(command));
        run.one_set_again();
        if (run.failed_first != 0) {
            name_rows(interp, run.failed_first, run.failed_last);
        }
        return code;
    }
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(run.row_count()));
    return TCL_OK;
}
