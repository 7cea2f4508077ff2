/*
 * result_sets.cpp --
 *
 *	Several results from one execution: a batch of statements, or a
 *	procedure that gives more than one result set. Each is read as
 *	get_rows reads one, and SQLMoreResults moves on to the next.
 */

#include "results.h"

using namespace results;

/*
 *----------------------------------------------------------------------
 *
 * get_result_sets --
 *
 *	Delivers every result of the statement just executed on st->hstmt,
 *	in order, until the driver has no more (SQLMoreResults gives
 *	SQL_NO_DATA_FOUND). A driver that gives one result gives a list of
 *	one.
 *
 * Results:
 *	TCL_OK. The command result is a list with one element per result:
 *	the list of its column descriptions ("name type precision scale
 *	nullable", empty for a result without columns) and its rows as a
 *	list of rows (its row count for a result without columns).
 *
 * Side effects:
 *	form.columns, when not null, gets the descriptions of the last
 *	result. The cursor is closed at the end, and after a failure,
 *	which is thrown as get_rows throws (sqlError with the cursor
 *	closed) and loses the results before it.
 *
 *----------------------------------------------------------------------
 */

int get_result_sets(statement_handle *st, Tcl_Interp *interp, const result_form &form)
{
    held_obj sets(Tcl_NewObj());
    Tcl_Obj *described = nullptr;
    struct release {
        Tcl_Obj *&obj;
        ~release()
        {
            if (obj != nullptr) {
                Tcl_DecrRefCount(obj);
            }
        }
    } described_held{described};
    result_form each = form;
    each.columns = &described;
    for (;;) {
        /* The column bindings go with each result: the next has columns of its own. */
        get_rows(st, interp, each, STATEMENT_COLUMNS);
        Tcl_Obj *pair[2] = {described != nullptr ? described : Tcl_NewObj(),
                            Tcl_GetObjResult(interp)};
        Tcl_ListObjAppendElement(nullptr, sets.get(), Tcl_NewListObj(2, pair));
        Tcl_ResetResult(interp);
        SQLRETURN rc = SQLMoreResults(st->hstmt);
        if (rc == SQL_NO_DATA_FOUND) {
            break;
        }
        if (!sql_ok(rc)) {
            throw sqlError(SQLERR_CLOSE_CURSOR);
        }
    }
    free_statement(st, STATEMENT_CURSOR);
    if (form.columns != nullptr) {
        Tcl_Obj *last = described != nullptr ? described : Tcl_NewObj();
        Tcl_IncrRefCount(last);
        if (*form.columns != nullptr) {
            Tcl_DecrRefCount(*form.columns);
        }
        *form.columns = last;
    }
    Tcl_SetObjResult(interp, sets.get());
    return TCL_OK;
}
