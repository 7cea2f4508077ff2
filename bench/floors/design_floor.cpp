/*
 * design_floor.cpp --
 *
 *	The design floor of a bulk fetch: the ODBC floor's calls, with every
 *	value stored into the array sqlres of an embedded interpreter the
 *	plain way, Tcl_SetVar2 with a formatted "row,col" key, row 0 holding
 *	"name type precision scale nullable" per column, NULL as "null" and
 *	date and time columns as {ts '...'}. The array stays in place when
 *	the program ends, as it does in tclsh.
 *
 *	design_floor connection-string sql
 */

#include <tcl.h>

#include <cstring>
#include <vector>

#include "floor.h"

using namespace floor_bench;

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s connection-string sql\n", argv[0]);
        return 2;
    }
    Tcl_FindExecutable(argv[0]);
    Tcl_Interp *interp = Tcl_CreateInterp();
    if (Tcl_Init(interp) != TCL_OK) {
        std::fprintf(stderr, "Tcl_Init: %s\n", Tcl_GetStringResult(interp));
        return 1;
    }
    handles h = connect(argv[1]);
    const char *array = "sqlres";

    check(h, SQLExecDirect(h.hstmt, sql_text(argv[2]), SQL_NTS), "SQLExecDirect");
    SQLFreeStmt(h.hstmt, SQL_RESET_PARAMS);
    SQLLEN rows = 0;
    check(h, SQLRowCount(h.hstmt, &rows), "SQLRowCount");
    SQLSMALLINT cols = 0;
    check(h, SQLNumResultCols(h.hstmt, &cols), "SQLNumResultCols");
    Tcl_UnsetVar(interp, array, 0);

    static char buf[2600];
    char idx[40];
    std::vector<SQLSMALLINT> types(cols + 1);
    for (SQLSMALLINT col = 1; col <= cols; col++) {
        SQLSMALLINT wcb, scale, nullable;
        SQLULEN precision;
        check(h,
              SQLDescribeCol(h.hstmt, col, reinterpret_cast<SQLCHAR *>(buf), sizeof buf, &wcb,
                             &types[col], &precision, &scale, &nullable),
              "SQLDescribeCol");
        std::snprintf(idx, sizeof idx, "0,%d", col);
        Tcl_SetVar2(interp, array, idx, buf, 0);
        std::snprintf(buf, sizeof buf, " %d %ld %d %d", types[col], static_cast<long>(precision), scale,
                      nullable);
        Tcl_SetVar2(interp, array, idx, buf, TCL_APPEND_VALUE);
    }

    long row = 1;
    for (;;) {
        SQLRETURN rc = SQLFetch(h.hstmt);
        if (rc == SQL_NO_DATA_FOUND) {
            break;
        }
        check(h, rc, "SQLFetch");
        for (SQLSMALLINT col = 1; col <= cols; col++) {
            std::snprintf(idx, sizeof idx, "%ld,%d", row, col);
            SQLLEN cb = 0;
            SQLSMALLINT type = types[col];
            const char *value = buf;
            if (type == SQL_DATE || type == SQL_TIME || type == SQL_TIMESTAMP) {
                TIMESTAMP_STRUCT ts;
                check(h, SQLGetData(h.hstmt, col, SQL_C_TIMESTAMP, &ts, sizeof ts, &cb), "SQLGetData");
                if (cb != SQL_NULL_DATA) {
                    std::snprintf(buf, sizeof buf, "{ts '%4d-%02d-%02d %02d:%02d:%02d'}", ts.year,
                                  ts.month, ts.day, ts.hour, ts.minute, ts.second);
                }
            } else {
                check(h, SQLGetData(h.hstmt, col, SQL_C_CHAR, buf, sizeof buf, &cb), "SQLGetData");
            }
            if (cb == SQL_NULL_DATA) {
                value = "null";
            }
            Tcl_SetVar2(interp, array, idx, value, 0);
        }
        row++;
    }
    std::snprintf(buf, sizeof buf, "%ld %ld", row - 1, static_cast<long>(cols));
    Tcl_SetResult(interp, buf, TCL_VOLATILE);
    SQLFreeStmt(h.hstmt, SQL_CLOSE);

    /* What the scripts print as their check: the result, and whether the last row is there. */
    std::snprintf(idx, sizeof idx, "%ld,%d", row - 1, cols);
    std::printf("%s %d\n", Tcl_GetStringResult(interp), Tcl_GetVar2(interp, array, idx, 0) != nullptr);
    disconnect(h);
    return 0;
}
