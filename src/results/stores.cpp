/*
 * stores.cpp --
 *
 *	What the stores do once per batch or per row: a batch of elements
 *	handed to Tcl's own `array set`, and a loop's body run for a row.
 */

#include "results/stores.h"

namespace results {

void batch_store::finish()
{
    if (pending.empty()) {
        return;
    }
    Tcl_Obj *list = Tcl_NewListObj(static_cast<int>(pending.size()), pending.data());
    Tcl_IncrRefCount(list);
    cx.shared->counts.batches++;
    cx.shared->counts.batched += static_cast<Tcl_WideInt>(pending.size() / 2);
    release_pending();
    int code = array_set(cx.interp, cx.array_name.get(), list);
    Tcl_DecrRefCount(list);
    if (code != TCL_OK) {
        throw tclError();
    }
}

const char deleted_in_loop[] = "statement deleted while its loop ran";

bool loop_store::end_row()
{
    if (Tcl_ObjSetVar2(cx.interp, var, nullptr, row.take(), TCL_LEAVE_ERR_MSG) == nullptr) {
        Tcl_AddErrorInfo(cx.interp, "\n    (setting foreach loop variable)");
        outcome = TCL_ERROR;
        return false;
    }
    int code = Tcl_EvalObjEx(cx.interp, body, 0);
    if (code == TCL_ERROR) {
        char line[64];
        std::snprintf(line, sizeof line, "\n    (\"foreach\" body line %d)",
                      Tcl_GetErrorLine(cx.interp));
        Tcl_AddErrorInfo(cx.interp, line);
    }
    if (code != TCL_OK && code != TCL_CONTINUE) {
        outcome = code == TCL_BREAK ? TCL_OK : code;
        return false;
    }
    if (cx.st->hdbc == SQL_NULL_HDBC) {
        /* The body closed the connection: the error the next fetch would meet. */
        throw sqlError(SQLERR_CLOSE_CURSOR);
    }
    if (cx.st->hstmt == SQL_NULL_HSTMT) {
        throw tclError(deleted_in_loop);
    }
    return true;
}

} // namespace results
