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

namespace {

const char too_many_params[] = "too many values: a statement takes at most 32767 parameters";

/*
 *----------------------------------------------------------------------
 *
 * run_bound, run --
 *
 *	Bind the values (run_bound: bind() binds count parameters), run
 *	the statement with execute(), and leave the statement as after
 *	says.
 *
 * Results:
 *	The number of parameters bound.
 *
 * Side effects:
 *	Those of run_direct and run_prepared.
 *
 *----------------------------------------------------------------------
 */

template <typename Bind, typename Execute>
int run_bound(statement_handle *st, int count, int markers, Bind bind, after_run after,
              Execute execute)
{
    if (count > max_params) {
        throw msgError(too_many_params);
    }
    if (markers >= 0 && count != markers) {
        throw wrong_value_count(count, markers);
    }
    if (st->timeout_set != st->timeout_wanted) {
        apply_query_timeout(st);
    }
    try {
        bind();
    } catch (const sqlError &) {
        throw;
    } catch (...) {
        /* A value refused halfway: no binding of this run may stay. */
        free_statement(st, STATEMENT_PARAMS);
        throw;
    }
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

template <typename Execute>
int run(statement_handle *st, const parameter_values &values, after_run after, Execute execute)
{
    int count = values.count();
    bound_values storage(static_cast<size_t>(std::min(count, max_params)));
    return run_bound(
        st, count, values.markers(), [st, &values, &storage] { values.bind(st, storage); },
        after, execute);
}

} // namespace

parameter_values parameter_values::as_text(int count, const char *const words[])
{
    return parameter_values(count, words, nullptr, nullptr, nullptr, -1);
}

parameter_values parameter_values::as_objects(int count, Tcl_Obj *const values[],
                                              Tcl_Obj *null_text, const param_type *types,
                                              int markers)
{
    return parameter_values(count, nullptr, values, null_text, types, markers);
}

void parameter_values::bind(statement_handle *st, bound_values &storage) const
{
    int n = count();
    for (int i = 0; i < n; i++) {
        SQLRETURN rc =
            words_ != nullptr
                ? bind_text(st, i + 1, words_[i], std::strlen(words_[i]), n, storage)
                : bind_value(st, i + 1, objects_[i], null_text_,
                             types_ != nullptr ? &types_[i] : nullptr, n, storage);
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

int run_prepared(statement_handle *st, const parameter_block &block, after_run after)
{
    return run_bound(
        st, block.count(), -1, [st, &block] { block.bind(st); }, after,
        [st] { return SQLExecute(st->hstmt); });
}

int run_counted(statement_handle *st, sql_text sql, const parameter_values &values,
                after_run after)
{
    {
        driver_text text(sql.get());
        if (!sql_ok(SQLPrepare(st->hstmt, text.sql(), SQL_NTS))) {
            /* As after a failed run: MariaDB's driver keeps state otherwise. */
            throw sqlError(SQLERR_CLOSE_CURSOR);
        }
    }
    int markers = count_markers(st);
    return run_prepared(st, markers < 0 ? values : values.with_markers(markers), after);
}

int count_markers(statement_handle *st)
{
    if (st->has_numparams < 0) {
        /* Asked once per handle; a failed question is asked again next time. */
        SQLUSMALLINT exists = 0;
        if (!sql_ok(SQLGetFunctions(st->hdbc, SQL_API_SQLNUMPARAMS, &exists))) {
            return -1;
        }
        st->has_numparams = exists != 0 ? 1 : 0;
    }
    SQLSMALLINT markers = 0;
    if (st->has_numparams == 0 || !sql_ok(SQLNumParams(st->hstmt, &markers)) || markers < 0) {
        return -1;
    }
    return markers;
}

valueError wrong_value_count(int values, int markers)
{
    auto counted = [](int n, const char *one, const char *many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    return valueError("wrong number of values: " + counted(values, "value", "values") +
                          " for " + counted(markers, "parameter marker", "parameter markers"),
                      "07001");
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
    if (cleanups & STATEMENT_PARAMSET) {
        /*
         * One set of values again, the driver no longer pointed at the
         * count and the statuses of executemany's blocks (many.cpp).
         */
        if (sql_ok(SQLParamOptions(st->hstmt, 1, nullptr)) &&
            sql_ok(SQLSetStmtOption(st->hstmt, param_status_option, 0))) {
            st->unsettled &= ~STATEMENT_PARAMSET;
        } else {
            st->unsettled |= STATEMENT_PARAMSET;
        }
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

