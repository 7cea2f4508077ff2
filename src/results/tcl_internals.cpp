/*
 * tcl_internals.cpp --
 *
 *	What the results engine takes from Tcl beyond its documented
 *	interface, each with the reason it holds (tcl_internals.h).
 */

#include "results/tcl_internals.h"

namespace {

/*
 * Tcl's own implementations of `array set` and `info cmdcount`, taken
 * once per process from a fresh interpreter: a script may rename or
 * redefine those commands in its own interpreter, but not what Tcl's
 * library does. Called directly, neither runs as a command: no execution
 * trace, limit or cancellation applies to it, as none applies to a store
 * through Tcl_ObjSetVar2. Null when Tcl has no such command.
 */
struct tcl_builtins {
    Tcl_ObjCmdProc *array_set = nullptr;
    Tcl_ObjCmdProc *cmdcount = nullptr;
};

const tcl_builtins &builtins()
{
    static const tcl_builtins found = [] {
        tcl_builtins b;
        Tcl_Interp *fresh = Tcl_CreateInterp();
        Tcl_CmdInfo info;
        /* Only commands that need no data of the interpreter they were made in. */
        if (Tcl_GetCommandInfo(fresh, "::tcl::array::set", &info) && info.isNativeObjectProc &&
            info.objClientData == nullptr) {
            b.array_set = info.objProc;
        }
        if (Tcl_GetCommandInfo(fresh, "::tcl::info::cmdcount", &info) && info.isNativeObjectProc &&
            info.objClientData == nullptr) {
            b.cmdcount = info.objProc;
        }
        Tcl_DeleteInterp(fresh);
        return b;
    }();
    return found;
}

} // namespace

/*
 * word stands in as the command's own name, which `info cmdcount` reads
 * only for a usage message that one word never gives. The count is left
 * as the interpreter's result, which get_results sets on every way out.
 */
std::int64_t command_count(Tcl_Interp *interp, Tcl_Obj *word)
{
    Tcl_ObjCmdProc *count = builtins().cmdcount;
    Tcl_WideInt n = -1;
    if (count != nullptr && count(nullptr, interp, 1, &word) == TCL_OK &&
        Tcl_GetWideIntFromObj(nullptr, Tcl_GetObjResult(interp), &n) != TCL_OK) {
        n = -1;
    }
    return n;
}


/*
 *----------------------------------------------------------------------
 *
 * no_script_ran_since --
 *
 *	Tells, for a result stored in batches, that no script can watch
 *	the array being filled.
 *
 *	A batch is stored after the rows in it were fetched, so the cursor
 *	is ahead of the array by up to a batch, and the array grows a batch
 *	at a time. Only a script run from a trace on the array or its
 *	elements could tell. No such trace can be there if no script ran
 *	since the old array was unset: unsetting removes every trace of the
 *	variable and its elements, the new array is made by this delivery's
 *	own first store, and during the call scripts run only from traces.
 *
 *	That no script ran is told from the interpreter's command count,
 *	taken before the unset and again here. It does not count every
 *	command of a script (commands compiled to bytecode may run without
 *	being counted), but it counts every invocation of a command through
 *	Tcl's evaluation of a command word list, and Tcl starts every
 *	trace script (variable traces, unset traces, execution traces) so:
 *	it evaluates the trace's command prefix, which counts once before
 *	anything of the script runs, whatever the script is made of (a
 *	procedure with a compiled body, a lambda of `apply`, an alias into
 *	another interpreter, an ensemble, an object's method). That is the
 *	rule relied on here; delivery.test holds each of those forms to it.
 *	What the count cannot see is a trace procedure written in C by
 *	another extension, which runs no script; such a trace sees the
 *	array filled a batch at a time.
 *
 * Results:
 *	True when Tcl's `info cmdcount` was found and the count is still
 *	since.
 *
 * Side effects:
 *	The count becomes the interpreter result.
 *
 *----------------------------------------------------------------------
 */

bool no_script_ran_since(Tcl_Interp *interp, Tcl_Obj *word, std::int64_t since)
{
    return since >= 0 && command_count(interp, word) == since;
}

bool has_array_set()
{
    return builtins().array_set != nullptr;
}

int array_set(Tcl_Interp *interp, Tcl_Obj *name, Tcl_Obj *list)
{
    Tcl_Obj *objv[3] = {name, name, list};
    return builtins().array_set(nullptr, interp, 3, objv);
}
