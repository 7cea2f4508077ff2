/*
 * objects.cpp --
 *
 *	The objects that every result of an interpreter shares (the array's
 *	name, the keys of the first rows, the text "null") and the counts
 *	of how its results were delivered, with pelmara::counters, which
 *	tells them.
 */

#include "results/results.h"

namespace results {

void release_shared_objects(ClientData data, Tcl_Interp *)
{
    shared_objects *shared = static_cast<shared_objects *>(data);
    if (shared->array_name != nullptr) {
        Tcl_DecrRefCount(shared->array_name);
    }
    Tcl_DecrRefCount(shared->null_obj);
    for (auto &row : shared->keys) {
        for (Tcl_Obj *key : row) {
            if (key != nullptr) {
                Tcl_DecrRefCount(key);
            }
        }
    }
    Tcl_Free(reinterpret_cast<char *>(shared));
}

shared_objects *objects_of(Tcl_Interp *interp)
{
    void *data = Tcl_GetAssocData(interp, shared_objects_key, nullptr);
    if (data != nullptr) {
        return static_cast<shared_objects *>(data);
    }
    shared_objects *shared = reinterpret_cast<shared_objects *>(Tcl_Alloc(sizeof(shared_objects)));
    std::memset(shared, 0, sizeof *shared);
    shared->null_obj = Tcl_NewStringObj(null_value, sizeof null_value - 1);
    Tcl_IncrRefCount(shared->null_obj);
    Tcl_SetAssocData(interp, shared_objects_key, release_shared_objects, shared);
    return shared;
}

shared_objects *objects_for(statement_handle *st, Tcl_Interp *interp)
{
    if (st->objects == nullptr) {
        st->objects = objects_of(interp);
    }
    return static_cast<shared_objects *>(st->objects);
}

/* The object of the array's name, made again when the record names another. */
Tcl_Obj *array_name_of(shared_objects *shared, const char *name)
{
    if (shared->array_name == nullptr ||
        (shared->array_text != name && std::strcmp(shared->array_text, name) != 0)) {
        if (shared->array_name != nullptr) {
            Tcl_DecrRefCount(shared->array_name);
        }
        shared->array_name = Tcl_NewStringObj(name, -1);
        Tcl_IncrRefCount(shared->array_name);
        shared->array_text = name;
    }
    return shared->array_name;
}

} // namespace results

using namespace results;

/*
 *----------------------------------------------------------------------
 *
 * delivery_counters --
 *
 *	pelmara::counters
 *
 *	How the results of this interpreter were delivered since the
 *	library was loaded into it, for tests and for anyone who wants to
 *	know whether large results take the fast ways.
 *
 * Results:
 *	A dictionary: elements (values of rows stored one at a time),
 *	batched (values stored in batches), batches (how many batches) and
 *	bound (results read from bound columns past their first rows).
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

int delivery_counters(ClientData, Tcl_Interp *interp, int argc, const char *argv[])
{
    if (argc != 1) {
        Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], "\"", nullptr);
        return TCL_ERROR;
    }
    const shared_objects::delivery_counts &counts = objects_of(interp)->counts;
    const std::pair<const char *, Tcl_WideInt> items[] = {
        {"elements", counts.elements},
        {"batched", counts.batched},
        {"batches", counts.batches},
        {"bound", counts.bound},
    };
    Tcl_Obj *dict = Tcl_NewObj();
    for (const auto &item : items) {
        Tcl_ListObjAppendElement(nullptr, dict, Tcl_NewStringObj(item.first, -1));
        Tcl_ListObjAppendElement(nullptr, dict, Tcl_NewWideIntObj(item.second));
    }
    Tcl_SetObjResult(interp, dict);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * row_dict --
 *
 *	pelmara::rowdict names values ?nullText?
 *
 *	A row as a dictionary: each name to the value at its place in
 *	values, in order, leaving out a value whose text is exactly
 *	nullText (a NULL, which a dictionary of TDBC's lacks) and the
 *	names past the last value. One call a row, where a script's loop
 *	would run a command per value (tdbc::pelmara's rows as
 *	dictionaries).
 *
 * Results:
 *	The dictionary; an error for a names or values that is no list.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

int row_dict(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 3 && objc != 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "names values ?nullText?");
        return TCL_ERROR;
    }
    Tcl_Size names_count = 0, values_count = 0;
    Tcl_Obj **names = nullptr, **values = nullptr;
    if (Tcl_ListObjGetElements(interp, objv[1], &names_count, &names) != TCL_OK ||
        Tcl_ListObjGetElements(interp, objv[2], &values_count, &values) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_Obj *null_text = objc == 4 ? objv[3] : nullptr;
    Tcl_Obj *dict = Tcl_NewDictObj();
    for (Tcl_Size i = 0; i < names_count && i < values_count; i++) {
        if (!is_null_text(values[i], null_text)) {
            Tcl_DictObjPut(nullptr, dict, names[i], values[i]);
        }
    }
    Tcl_SetObjResult(interp, dict);
    return TCL_OK;
}
