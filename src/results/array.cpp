/*
 * array.cpp --
 *
 *	The rules of the result array's scope: which variable a result
 *	replaces, from a procedure, the global namespace or another one.
 */

#include "results/results.h"

namespace results {

/*
 * True when the current scope is a procedure's: an unqualified name that
 * is not yet a variable then becomes a local one. Told by making such a
 * variable and looking for it in the current namespace.
 */
bool in_procedure(Tcl_Interp *interp, const std::string &ns_prefix)
{
    static const char probe[] = "\x01pelmara frame probe";
    Tcl_SetVar2(interp, probe, nullptr, "", 0);
    bool local = Tcl_GetVar2(interp, (ns_prefix + probe).c_str(), nullptr, 0) == nullptr;
    Tcl_UnsetVar2(interp, probe, nullptr, 0);
    return local;
}

/*
 *----------------------------------------------------------------------
 *
 * clear_result_array --
 *
 *	Unsets the result array before a result set is written, and
 *	tells under which name to write it: the variable that
 *	`set sqlres(1,1) x` would write from the current scope.
 *
 *	In a procedure, or in the global namespace, that is the plain
 *	name. Outside a procedure in another namespace, Tcl finds a
 *	global variable when the namespace has none of that name, but
 *	once the global is unset a plain write would create the
 *	namespace's own: the name is qualified there, so that the array
 *	cleared is the array filled.
 *
 * Results:
 *	The name object to write with (refcount 0 when it is new).
 *
 * Side effects:
 *	The variable is unset (its unset traces run).
 *
 *----------------------------------------------------------------------
 */

Tcl_Obj *clear_result_array(Tcl_Interp *interp, shared_objects *shared, const char *name)
{
    Tcl_Namespace *ns = Tcl_GetCurrentNamespace(interp);
    if (ns != Tcl_GetGlobalNamespace(interp)) {
        std::string prefix = std::string(ns->fullName) + "::";
        if (!in_procedure(interp, prefix)) {
            std::string own = prefix + name;
            std::string global = std::string("::") + name;
            if (Tcl_UnsetVar(interp, own.c_str(), 0) != TCL_OK &&
                Tcl_UnsetVar(interp, global.c_str(), 0) == TCL_OK) {
                return Tcl_NewStringObj(global.data(), static_cast<int>(global.size()));
            }
            return Tcl_NewStringObj(own.data(), static_cast<int>(own.size()));
        }
    }
    Tcl_UnsetVar(interp, name, 0);
    return array_name_of(shared, name);
}

} // namespace results
