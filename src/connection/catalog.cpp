/*
 * catalog.cpp --
 *
 *	The catalog methods and gettypeinfo.
 */

#include "pelmara.h"

#define NOT_YET(name) \
    int name(state *, Tcl_Interp *, int, const char *[]) { throw msgError("not implemented"); }

NOT_YET(method_gettypeinfo)
NOT_YET(method_tables)
NOT_YET(method_tableprivileges)
NOT_YET(method_columns)
NOT_YET(method_columnprivileges)
NOT_YET(method_statistics)
NOT_YET(method_foreignkeys)
NOT_YET(method_primarykeys)
NOT_YET(method_procedures)
NOT_YET(method_procedurecolumns)
NOT_YET(method_specialcolumns)
