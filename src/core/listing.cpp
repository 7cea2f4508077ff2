/*
 * listing.cpp --
 *
 *	odbc_datasources and odbc_drivers: what the driver manager knows,
 *	listed without a connection.
 */

#include <cstring>

#include "pelmara.h"

namespace {

/*
 * Size of the attribute buffer handed to SQLDrivers. The buffer itself
 * has one byte more: when the strings that fit fill the given size
 * exactly, unixODBC writes the empty string that ends the list one byte
 * past it.
 */
const SQLSMALLINT attributes_size = 2048;

/*
 * Ends a text that the driver manager wrote into a buffer of size bytes
 * at the length it reported, and never past the buffer: iODBC leaves a
 * name that fills its buffer unterminated.
 */
template <size_t N>
char *terminated(SQLCHAR (&buffer)[N], SQLSMALLINT length)
{
    size_t end = (length >= 0 && static_cast<size_t>(length) < N) ? static_cast<size_t>(length) : N - 1;
    buffer[end] = '\0';
    return reinterpret_cast<char *>(buffer);
}

/* Opens the next entry of the list: "{" for the first, " {" after others. */
void open_entry(Tcl_Interp *interp)
{
    Tcl_AppendResult(interp, *Tcl_GetStringResult(interp) == '\0' ? "{" : " {", nullptr);
}

/*
 * Appends each keyword=value string of a driver's attribute list. The walk
 * never leaves the buffer: a list that the driver manager cut at the end of
 * the buffer ends there, and a string cut without its terminator is shown
 * as far as it goes.
 */
void append_attributes(Tcl_Interp *interp, char *attributes, size_t size)
{
    attributes[size - 1] = '\0';
    const char *end = attributes + size - 1;
    for (const char *p = attributes; p < end && *p != '\0'; p += std::strlen(p) + 1) {
        Tcl_AppendElement(interp, tcl_text(p).c_str());
    }
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * odbc_datasources --
 *
 *	odbc_datasources
 *
 *	Lists the data sources as {name description} pairs. Arguments are
 *	ignored.
 *
 * Results:
 *	TCL_OK with the list (empty when there is none), or TCL_ERROR with
 *	the driver manager's diagnostic.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

int odbc_datasources(ClientData, Tcl_Interp *interp, int, const char *[])
{
    try {
        SQLCHAR dsn[SQL_MAX_DSN_LENGTH + 1];
        SQLCHAR description[1024];
        SQLSMALLINT cbDsn = 0, cbDescription = 0;
        SQLUSMALLINT direction = SQL_FETCH_FIRST;
        for (;;) {
            SQLRETURN rc = SQLDataSources(henv, direction, dsn, sizeof dsn, &cbDsn, description,
                                          sizeof description, &cbDescription);
            if (rc == SQL_NO_DATA_FOUND) {
                return TCL_OK;
            }
            if (!sql_ok(rc)) {
                throw sqlError(SQLERR_CONNECTION);
            }
            open_entry(interp);
            Tcl_AppendElement(interp, tcl_text(terminated(dsn, cbDsn)).c_str());
            Tcl_AppendElement(interp, tcl_text(terminated(description, cbDescription)).c_str());
            Tcl_AppendResult(interp, "}", nullptr);
            direction = SQL_FETCH_NEXT;
        }
    } catch (const sqlError &e) {
        return e.explain(interp, nullptr);
    } catch (...) {
        return explain_exception(interp, nullptr);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * odbc_drivers --
 *
 *	odbc_drivers
 *
 *	Lists the installed drivers as {description {attribute ...}}
 *	pairs. Arguments are ignored.
 *
 * Results:
 *	TCL_OK with the list (empty when there is none), or TCL_ERROR with
 *	the driver manager's diagnostic.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

int odbc_drivers(ClientData, Tcl_Interp *interp, int, const char *[])
{
    try {
        SQLCHAR description[256];
        char attributes[attributes_size + 1];
        SQLSMALLINT cbDescription = 0, cbAttributes = 0;
        SQLUSMALLINT direction = SQL_FETCH_FIRST;
        for (;;) {
            std::memset(attributes, 0, sizeof attributes);
            SQLRETURN rc = SQLDrivers(henv, direction, description, sizeof description,
                                      &cbDescription, reinterpret_cast<SQLCHAR *>(attributes),
                                      attributes_size, &cbAttributes);
            if (rc == SQL_NO_DATA_FOUND) {
                return TCL_OK;
            }
            if (!sql_ok(rc)) {
                throw sqlError(SQLERR_CONNECTION);
            }
            open_entry(interp);
            Tcl_AppendElement(interp, tcl_text(terminated(description, cbDescription)).c_str());
            Tcl_AppendResult(interp, " {", nullptr);
            append_attributes(interp, attributes, attributes_size);
            Tcl_AppendResult(interp, "}}", nullptr);
            direction = SQL_FETCH_NEXT;
        }
    } catch (const sqlError &e) {
        return e.explain(interp, nullptr);
    } catch (...) {
        return explain_exception(interp, nullptr);
    }
}
