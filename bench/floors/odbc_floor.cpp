/*
 * odbc_floor.cpp --
 *
 *	The ODBC floor of a bulk fetch: SQLExecDirect, SQLDescribeCol per
 *	column, then per row SQLFetch and one SQLGetData per column, the
 *	values discarded. Date and time columns are read as timestamps and
 *	everything else as text, into a buffer of the extension's size.
 *
 *	odbc_floor connection-string sql
 */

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
    handles h = connect(argv[1]);

    check(h, SQLExecDirect(h.hstmt, sql_text(argv[2]), SQL_NTS), "SQLExecDirect");
    SQLFreeStmt(h.hstmt, SQL_RESET_PARAMS);
    SQLLEN rows = 0;
    check(h, SQLRowCount(h.hstmt, &rows), "SQLRowCount");
    SQLSMALLINT cols = 0;
    check(h, SQLNumResultCols(h.hstmt, &cols), "SQLNumResultCols");

    static char buf[2600];
    std::vector<SQLSMALLINT> types(cols + 1);
    for (SQLSMALLINT col = 1; col <= cols; col++) {
        SQLSMALLINT wcb, scale, nullable;
        SQLULEN precision;
        check(h,
              SQLDescribeCol(h.hstmt, col, reinterpret_cast<SQLCHAR *>(buf), sizeof buf, &wcb,
                             &types[col], &precision, &scale, &nullable),
              "SQLDescribeCol");
    }

    long fetched = 0;
    size_t bytes = 0;
    for (;;) {
        SQLRETURN rc = SQLFetch(h.hstmt);
        if (rc == SQL_NO_DATA_FOUND) {
            break;
        }
        check(h, rc, "SQLFetch");
        for (SQLSMALLINT col = 1; col <= cols; col++) {
            SQLLEN cb = 0;
            SQLSMALLINT type = types[col];
            if (type == SQL_DATE || type == SQL_TIME || type == SQL_TIMESTAMP) {
                TIMESTAMP_STRUCT ts;
                check(h, SQLGetData(h.hstmt, col, SQL_C_TIMESTAMP, &ts, sizeof ts, &cb), "SQLGetData");
            } else {
                check(h, SQLGetData(h.hstmt, col, SQL_C_CHAR, buf, sizeof buf, &cb), "SQLGetData");
            }
            if (cb > 0) {
                bytes += static_cast<size_t>(cb);
            }
        }
        fetched++;
    }
    SQLFreeStmt(h.hstmt, SQL_CLOSE);
    std::printf("%ld %d\n", fetched, cols);
    disconnect(h);
    return bytes == 0 && fetched > 0 ? 1 : 0;
}
