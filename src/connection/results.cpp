/*
 * results.cpp --
 *
 *	get_results: delivers the outcome of an executed statement. A
 *	statement without result columns gives its row count; a result set
 *	replaces the result array, row 0 describing the columns and rows 1
 *	onward holding the values, and gives "rows cols".
 */

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pelmara.h"

namespace {

/* Size of the text buffer: a value up to 2599 bytes needs no other storage. */
const SQLLEN text_buffer_size = 2600;

/* The text that stands for a NULL value. */
const char null_value[] = "null";

bool is_datetime(SQLSMALLINT type)
{
    return type == SQL_DATE || type == SQL_TIME || type == SQL_TIMESTAMP;
}

/* True when SQLGetData left more of a character value to read. */
bool truncated(SQLRETURN rc, SQLLEN cb, SQLLEN bufsize)
{
    return rc == SQL_SUCCESS_WITH_INFO && (cb == SQL_NO_TOTAL || cb >= bufsize);
}

/*
 * What one get_results call works with: the statement, the array and the
 * text buffers, which belong to the call.
 */
class delivery {
  public:
    delivery(state *st, Tcl_Interp *interp) : st(st), array(st->result), interp(interp) {}

    void describe_columns(SQLSMALLINT cols);
    long fetch_rows(SQLSMALLINT cols);

  private:
    const char *column_name(SQLUSMALLINT col, SQLSMALLINT *type, SQLULEN *precision,
                            SQLSMALLINT *scale, SQLSMALLINT *nullable);
    const char *timestamp_value(SQLUSMALLINT col);
    const char *text_value(SQLUSMALLINT col);
    const char *rest_of_text(SQLUSMALLINT col, SQLLEN cb);

    /*
     * The statement is read from the record at every call: a variable
     * trace may close the connection while the array is being filled,
     * and the record then holds a null handle that ODBC refuses.
     */
    state *st;
    const char *array;
    Tcl_Interp *interp;
    std::vector<SQLSMALLINT> types; /* SQL type of each column, from 1 */
    char buf[text_buffer_size];
    std::string long_text;          /* values and names that overflow buf */
};

/*
 * Describes column col into buf (or long_text when the name does not fit)
 * and returns the name.
 */
const char *delivery::column_name(SQLUSMALLINT col, SQLSMALLINT *type, SQLULEN *precision,
                                  SQLSMALLINT *scale, SQLSMALLINT *nullable)
{
    SQLSMALLINT wcb = 0;
    SQLRETURN rc = SQLDescribeCol(st->hstmt, col, reinterpret_cast<SQLCHAR *>(buf), sizeof buf, &wcb,
                                  type, precision, scale, nullable);
    if (!sql_ok(rc)) {
        throw sqlError(SQLERR_CLOSE_CURSOR);
    }
    if (rc == SQL_SUCCESS_WITH_INFO && wcb >= static_cast<SQLSMALLINT>(sizeof buf)) {
        long_text.assign(static_cast<size_t>(wcb) + 1, '\0');
        rc = SQLDescribeCol(st->hstmt, col, reinterpret_cast<SQLCHAR *>(&long_text[0]), wcb + 1, &wcb,
                            type, precision, scale, nullable);
        if (!sql_ok(rc)) {
            throw sqlError(SQLERR_CLOSE_CURSOR);
        }
        return long_text.c_str();
    }
    return buf;
}

/*
 * Row 0: one description per column, "name type precision scale nullable".
 */
void delivery::describe_columns(SQLSMALLINT cols)
{
    types.assign(static_cast<size_t>(cols) + 1, 0);
    for (SQLSMALLINT col = 1; col <= cols; col++) {
        char idx[20];
        std::snprintf(idx, sizeof idx, "0,%d", col);
        SQLSMALLINT type = 0, scale = 0, nullable = 0;
        SQLULEN precision = 0;
        const char *name = column_name(col, &type, &precision, &scale, &nullable);
        types[col] = type;
        Tcl_SetVar2(interp, array, idx, name, 0);
        std::snprintf(buf, sizeof buf, " %d %ld %d %d", type, static_cast<long>(precision), scale,
                      nullable);
        Tcl_SetVar2(interp, array, idx, buf, TCL_APPEND_VALUE);
    }
}

const char *delivery::timestamp_value(SQLUSMALLINT col)
{
    TIMESTAMP_STRUCT ts;
    SQLLEN cb = 0;
    if (!sql_ok(SQLGetData(st->hstmt, col, SQL_C_TIMESTAMP, &ts, sizeof ts, &cb))) {
        throw sqlError(SQLERR_CLOSE_CURSOR);
    }
    if (cb == SQL_NULL_DATA) {
        return null_value;
    }
    std::snprintf(buf, sizeof buf, "{ts '%4d-%02d-%02d %02d:%02d:%02d'}", ts.year, ts.month, ts.day,
                  ts.hour, ts.minute, ts.second);
    return buf;
}

const char *delivery::text_value(SQLUSMALLINT col)
{
    SQLLEN cb = 0;
    SQLRETURN rc = SQLGetData(st->hstmt, col, SQL_C_CHAR, buf, sizeof buf, &cb);
    if (!sql_ok(rc)) {
        throw sqlError(SQLERR_CLOSE_CURSOR);
    }
    if (cb == SQL_NULL_DATA) {
        return null_value;
    }
    if (truncated(rc, cb, sizeof buf)) {
        return rest_of_text(col, cb);
    }
    return buf;
}

/*
 * A character value longer than buf: buf holds its first part; the rest
 * is read with further SQLGetData calls, sized by the length the driver
 * reported, or in growing pieces when it could not tell.
 */
const char *delivery::rest_of_text(SQLUSMALLINT col, SQLLEN cb)
{
    size_t have = sizeof buf - 1;
    SQLLEN remaining = (cb == SQL_NO_TOTAL) ? SQL_NO_TOTAL : cb - static_cast<SQLLEN>(have);
    long_text.assign(buf, have);
    while (remaining == SQL_NO_TOTAL || remaining > 0) {
        size_t want = (remaining == SQL_NO_TOTAL) ? have + 1 : static_cast<size_t>(remaining) + 1;
        long_text.resize(have + want);
        SQLLEN piece = 0;
        SQLRETURN rc = SQLGetData(st->hstmt, col, SQL_C_CHAR, &long_text[have],
                                  static_cast<SQLLEN>(want), &piece);
        if (rc == SQL_NO_DATA_FOUND) {
            break;
        }
        if (!sql_ok(rc)) {
            throw sqlError(SQLERR_CLOSE_CURSOR);
        }
        if (truncated(rc, piece, static_cast<SQLLEN>(want))) {
            have += want - 1;
            remaining = (piece == SQL_NO_TOTAL) ? SQL_NO_TOTAL : piece - static_cast<SQLLEN>(want - 1);
            continue;
        }
        have += static_cast<size_t>(piece);
        break;
    }
    long_text.resize(have);
    return long_text.c_str();
}

/*
 * Rows 1 onward. Returns the number of rows fetched.
 */
long delivery::fetch_rows(SQLSMALLINT cols)
{
    long row = 1;
    for (;;) {
        SQLRETURN rc = SQLFetch(st->hstmt);
        if (rc == SQL_NO_DATA_FOUND) {
            break;
        }
        if (!sql_ok(rc)) {
            throw sqlError(SQLERR_CLOSE_CURSOR);
        }
        for (SQLSMALLINT col = 1; col <= cols; col++) {
            char idx[40];
            std::snprintf(idx, sizeof idx, "%ld,%d", row, col);
            const char *value = is_datetime(types[col]) ? timestamp_value(col) : text_value(col);
            Tcl_SetVar2(interp, array, idx, value, 0);
        }
        row++;
    }
    return row - 1;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * get_results --
 *
 *	Delivers the outcome of the statement just executed on st->hstmt.
 *
 * Results:
 *	TCL_OK. The command result is the row count for a statement
 *	without result columns, else "rows cols".
 *
 * Side effects:
 *	For a result set: the result array in the current scope is
 *	replaced and the cursor is closed. Throws sqlError (close cursor)
 *	when an ODBC call fails, leaving the array partly written.
 *
 *----------------------------------------------------------------------
 */

int get_results(state *st, Tcl_Interp *interp)
{
    SQLLEN rows = 0;
    if (!sql_ok(SQLRowCount(st->hstmt, &rows))) {
        throw sqlError(SQLERR_CLOSE_CURSOR);
    }
    SQLSMALLINT cols = 0;
    if (!sql_ok(SQLNumResultCols(st->hstmt, &cols))) {
        throw sqlError(SQLERR_CLOSE_CURSOR);
    }
    char text[48];
    if (cols == 0) {
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(rows));
        set_result_copy(interp, text);
        return TCL_OK;
    }

    Tcl_UnsetVar(interp, st->result, 0);
    delivery d(st, interp);
    d.describe_columns(cols);
    long fetched = d.fetch_rows(cols);
    std::snprintf(text, sizeof text, "%ld %ld", fetched, static_cast<long>(cols));
    set_result_copy(interp, text);
    free_statement(st, SQLERR_CLOSE_CURSOR);
    return TCL_OK;
}
