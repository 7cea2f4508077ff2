/*
 * tcl_form.h --
 *
 *	Tcl's form of texts, which differs between Tcl 8.6 and Tcl 9
 *	(tcl_form.cpp): a driver's text (real UTF-8, or bytes that are not
 *	even that, which read as Tcl 8.6's utf-8 encoding reads them:
 *	never an error, never lost) in Tcl's form. real_utf8 (text.h) is
 *	the way back.
 */

#ifndef PELMARA_TCL_FORM_H
#define PELMARA_TCL_FORM_H

#include <cstddef>

#include "pelmara/platform.h"

/*
 * As a new object (refcount 0), its memory asked for without letting Tcl
 * panic: tclError for a text too long for Tcl, std::bad_alloc when
 * memory is short.
 */
Tcl_Obj *tcl_form_obj(const char *bytes, std::size_t length);

/* Into a Tcl_DString, which the caller frees. */
void tcl_form_dstring(const char *bytes, std::size_t length, Tcl_DString *dstring);

#endif /* PELMARA_TCL_FORM_H */
