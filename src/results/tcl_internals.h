/*
 * tcl_internals.h --
 *
 *	The one place that relies on what Tcl does beyond its documented
 *	interface (tcl_internals.cpp): Tcl's own command procedures of
 *	`array set` and `info cmdcount`, called directly; the rule that
 *	every script a trace starts is counted by the interpreter's command
 *	count; the type name of a byte array; and an integer's internal
 *	representation, set whole. Everything else calls
 *	Tcl's public functions only.
 */

#ifndef PELMARA_TCL_INTERNALS_H
#define PELMARA_TCL_INTERNALS_H

#include <cstdint>
#include <cstring>

#include "pelmara/platform.h"

/*
 * True for an object that is a byte array and nothing else (no string):
 * its bytes are all it holds. Told by the name of its type, which Tcl
 * 8.6 and 9 both call "bytearray".
 */
inline bool is_pure_bytes(Tcl_Obj *obj)
{
    return obj->bytes == nullptr && obj->typePtr != nullptr &&
           std::strcmp(obj->typePtr->name, "bytearray") == 0;
}

/*
 * A new integer object with the whole of its internal representation
 * set: Tcl leaves the second word unset for an integer, and a script that
 * shows the representation (tcl::unsupported::representation) reads both
 * words.
 */
inline Tcl_Obj *new_integer_obj(std::int64_t value)
{
    Tcl_Obj *obj = Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value));
    obj->internalRep.twoPtrValue.ptr2 = nullptr;
    return obj;
}

/*
 * The number of commands the interpreter has run, or -1 when it cannot be
 * told. word stands in as the command's own name. The count is left as
 * the interpreter's result.
 */
std::int64_t command_count(Tcl_Interp *interp, Tcl_Obj *word);

/*
 * True when no script can have run in the interpreter since its command
 * count was since (command_count, taken with the same word); false when
 * one may have, or the count cannot be told. The argument is stated at
 * its definition.
 */
bool no_script_ran_since(Tcl_Interp *interp, Tcl_Obj *word, std::int64_t since);

/* True when Tcl's own `array set` can be called (array_set). */
bool has_array_set();

/*
 * Tcl's own `array set name list` in the current scope, called directly:
 * it stores each element as Tcl_ObjSetVar2 would, and runs as no command
 * (no execution trace, limit or cancellation applies, as none applies to
 * a store through Tcl_ObjSetVar2). Returns its code.
 */
int array_set(Tcl_Interp *interp, Tcl_Obj *name, Tcl_Obj *list);

/*
 * Tcl's own `array size name` in the current scope: the number of
 * elements of the array (0 when it is none), -1 when it cannot be told.
 */
std::int64_t array_size(Tcl_Interp *interp, Tcl_Obj *name);

#endif /* PELMARA_TCL_INTERNALS_H */
