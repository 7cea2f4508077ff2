/*
 * many.h --
 *
 *	executemany (many.cpp): a prepared statement run once for each row
 *	of a list, in one call, with what it needs of the statement.
 */

#ifndef PELMARA_MANY_H
#define PELMARA_MANY_H

#include <functional>

#include "pelmara.h"

/*
 * The statement that executemany runs: its handle, its -null text, its
 * parameters' types (declared or described, as many as types_count) and
 * the number of values a run takes (-1: any), the count of parameters
 * its last run left bound (statement.cpp), and how it runs one row of
 * values, as its execute runs them.
 */
struct many_target {
    statement_handle *handle;
    Tcl_Obj *null_text;
    const param_type *types;
    size_t types_count;
    int markers;
    int *params_left;
    std::function<void(int count, Tcl_Obj *const values[])> run_row;
};

/*
 * Runs the statement once for each row of rows; returns TCL_OK with the
 * total row count as the result, or TCL_ERROR with the report of the
 * first failure (command: the statement's command word).
 */
int execute_many(const many_target &target, Tcl_Interp *interp, Tcl_Obj *command, Tcl_Obj *rows);

#endif /* PELMARA_MANY_H */
