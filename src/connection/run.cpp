/*
 * run.cpp --
 *
 *	The one way SQL runs, for execdirect, rows, foreach and the
 *	prepared statements alike: the values bound as parameters (the one
 *	thing in which those differ, parameter_values), the limit on their
 *	number, the execution, the cleanup after a failure, and the
 *	cleanups of a statement handle (free_statement).
 */

#include <cstring>

#include "pelmara.h"
#include "results/tcl_internals.h"

namespace {

const char too_many_params[] = "too many values: a statement takes at most 32767 parameters";

/*
 * The buffer of a NULL parameter: drivers read none of it, but some refuse
 * a null pointer.
 */
char null_buffer[1] = {0};

/*
 * ODBC's binary types: a value up to this many bytes is a VARBINARY, a
 * longer one a LONGVARBINARY, as drivers take the two.
 */
const SQLULEN max_varbinary = 8000;

/* True when obj's text is exactly that of null_text. */
bool is_null_text(Tcl_Obj *obj, Tcl_Obj *null_text)
{
    if (null_text == nullptr) {
        return false;
    }
    Tcl_Size a = 0, b = 0;
    const char *value = Tcl_GetStringFromObj(obj, &a);
    const char *text = Tcl_GetStringFromObj(null_text, &b);
    return a == b && std::memcmp(value, text, static_cast<size_t>(a)) == 0;
}

SQLRETURN bind_one(SQLHSTMT hstmt, int number, SQLSMALLINT ctype, SQLSMALLINT sqltype,
                   SQLULEN size, void *buffer, SQLLEN buffer_length, SQLLEN *indicator)
{
    return SQLBindParameter(hstmt, static_cast<SQLUSMALLINT>(number), SQL_PARAM_INPUT, ctype,
                            sqltype, size, 0, buffer, buffer_length, indicator);
}

/*
 *----------------------------------------------------------------------
 *
 * bind_text --
 *
 *	Binds one value as character input parameter number (from 1) of a
 *	statement that takes count values, in the driver's form.
 *
 * Results:
 *	What SQLBindParameter returned.
 *
 * Side effects:
 *	The parameter is bound to the value in place, with its length in
 *	storage.lengths; a value that is not the same in the driver's form
 *	is bound to its conversion, kept in storage.converted (a NUL it
 *	holds is bound as a NUL byte). Throws msgError for a text that the
 *	driver's form cannot hold (Windows' ANSI code page).
 *
 *----------------------------------------------------------------------
 */

SQLRETURN bind_text(statement_handle *st, int number, const char *value, size_t length, int count,
                    bound_values &storage)
{
    if (!same_in_both_forms(value, length)) {
        /* Room for all at the first: the strings must not move once bound. */
        storage.converted.reserve(static_cast<size_t>(count));
        storage.converted.push_back(driver_form(value, length));
        value = storage.converted.back().data();
        length = storage.converted.back().size();
    }
    SQLLEN *indicator = &storage.lengths[static_cast<size_t>(number - 1)];
    *indicator = static_cast<SQLLEN>(length);
    return bind_one(st->hstmt, number, SQL_C_CHAR, SQL_CHAR, length, const_cast<char *>(value), 0,
                    indicator);
}

/* A value as an object: binary, NULL or text, as parameter_values says. */
SQLRETURN bind_object(statement_handle *st, int number, Tcl_Obj *obj, Tcl_Obj *null_text,
                      int count, bound_values &storage)
{
    SQLLEN *indicator = &storage.lengths[static_cast<size_t>(number - 1)];
    Tcl_Size n = 0;
    if (is_pure_bytes(obj)) {
        unsigned char *bytes = Tcl_GetByteArrayFromObj(obj, &n);
        *indicator = static_cast<SQLLEN>(n);
        SQLULEN size = std::max<SQLULEN>(static_cast<SQLULEN>(n), 1);
        return bind_one(st->hstmt, number, SQL_C_BINARY,
                        size > max_varbinary ? SQL_LONGVARBINARY : SQL_VARBINARY, size,
                        n > 0 ? static_cast<void *>(bytes) : null_buffer, static_cast<SQLLEN>(n),
                        indicator);
    }
    if (is_null_text(obj, null_text)) {
        *indicator = SQL_NULL_DATA;
        return bind_one(st->hstmt, number, SQL_C_CHAR, SQL_CHAR, 1, null_buffer, 0, indicator);
    }
    const char *value = Tcl_GetStringFromObj(obj, &n);
    return bind_text(st, number, value, static_cast<size_t>(n), count, storage);
}

/*
 *----------------------------------------------------------------------
 *
 * run --
 *
 *	Binds the values, runs the statement with execute(), and leaves
 *	the statement as after says.
 *
 * Results:
 *	The number of parameters bound.
 *
 * Side effects:
 *	Those of run_direct and run_prepared.
 *
 *----------------------------------------------------------------------
 */

template <typename Execute>
int run(statement_handle *st, const parameter_values &values, after_run after, Execute execute)
{
    int count = values.count();
    if (count > max_params) {
        throw msgError(too_many_params);
    }
    if (st->timeout_set != st->timeout_wanted) {
        apply_query_timeout(st);
    }
    bound_values storage(static_cast<size_t>(count));
    values.bind(st, storage);
    if (!sql_ok(execute())) {
        /*
         * A failed statement may still leave state in the driver: MariaDB's
         * keeps its result columns and misreports the next statement
         * ("Commands out of sync") unless the cursor is closed. No other
         * call's cursor can be open here: a connection refuses a method
         * while one of its own runs.
         */
        throw sqlError(SQLERR_CLOSE_CURSOR | (count != 0 ? SQLERR_RESET_PARAMS : 0));
    }
    if (after == after_run::reset_params ||
        (after == after_run::reset_bound_params && count != 0)) {
        free_statement(st, STATEMENT_PARAMS);
    }
    return count;
}

} // namespace

parameter_values parameter_values::as_text(int count, const char *const words[])
{
    return parameter_values(count, words, nullptr, nullptr);
}

parameter_values parameter_values::as_objects(int count, Tcl_Obj *const values[],
                                              Tcl_Obj *null_text)
{
    return parameter_values(count, nullptr, values, null_text);
}

void parameter_values::bind(statement_handle *st, bound_values &storage) const
{
    int n = count();
    for (int i = 0; i < n; i++) {
        SQLRETURN rc =
            words_ != nullptr
                ? bind_text(st, i + 1, words_[i], std::strlen(words_[i]), n, storage)
                : bind_object(st, i + 1, objects_[i], null_text_, n, storage);
        if (!sql_ok(rc)) {
            throw sqlError(SQLERR_RESET_PARAMS);
        }
    }
}

int run_direct(statement_handle *st, sql_text sql, const parameter_values &values,
               after_run after)
{
    return run(st, values, after, [st, sql] {
        driver_text text(sql.get());
        return SQLExecDirect(st->hstmt, text.sql(), SQL_NTS);
    });
}

int run_prepared(statement_handle *st, const parameter_values &values, after_run after)
{
    return run(st, values, after, [st] { return SQLExecute(st->hstmt); });
}

/*
 *----------------------------------------------------------------------
 *
 * free_statement, settle_statement --
 *
 *	Perform a set of cleanups of the connection's statement (cursor,
 *	column bindings, parameter bindings), in that order. The one rule:
 *	closing the cursor drops the column bindings as well, and the
 *	buffers of bound columns are freed only after the driver has let
 *	go of them (a successful unbind).
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	A cleanup that the driver refuses stays recorded in st->unsettled
 *	and is tried again by settle_statement, which the dispatcher calls
 *	before the next method: bindings left in place would point at the
 *	argument strings of a finished command, or at freed buffers.
 *
 *----------------------------------------------------------------------
 */

void free_statement(statement_handle *st, int cleanups) noexcept
{
    static const struct {
        int cleanup;
        SQLUSMALLINT option;
    } steps[] = {
        {STATEMENT_CURSOR, SQL_CLOSE},
        {STATEMENT_COLUMNS, SQL_UNBIND},
        {STATEMENT_PARAMS, SQL_RESET_PARAMS},
    };
    if ((cleanups & STATEMENT_CURSOR) && st->bound != nullptr) {
        cleanups |= STATEMENT_COLUMNS;
    }
    for (const auto &step : steps) {
        if ((cleanups & step.cleanup) == 0) {
            continue;
        }
        if (!sql_ok(SQLFreeStmt(st->hstmt, step.option))) {
            st->unsettled |= step.cleanup;
            continue;
        }
        st->unsettled &= ~step.cleanup;
        if (step.cleanup == STATEMENT_COLUMNS) {
            free_column_buffers(st->bound);
            st->bound = nullptr;
        }
    }
}

void settle_statement(statement_handle *st) noexcept
{
    free_statement(st, st->unsettled);
}

