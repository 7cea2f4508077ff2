/*
 * getinfo.cpp --
 *
 *	Driver information by category.
 */

#include "pelmara.h"

const ginfo_list info_list[7] = {};

int method_getinfo(state *, Tcl_Interp *, int, const char *[]) { throw msgError("not implemented"); }
int getinfoError::explain(Tcl_Interp *interp) const
{
    Tcl_AppendResult(interp, msg, nullptr);
    return TCL_ERROR;
}
