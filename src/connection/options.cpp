/*
 * options.cpp --
 *
 *	Connection options: cget and configure.
 */

#include "pelmara.h"

int method_cget(state *, Tcl_Interp *, int, const char *[]) { throw msgError("not implemented"); }
int method_configure(state *, Tcl_Interp *, int, const char *[]) { throw msgError("not implemented"); }
int connOptsError::explain(Tcl_Interp *interp) const
{
    Tcl_AppendResult(interp, msg, nullptr);
    return TCL_ERROR;
}
