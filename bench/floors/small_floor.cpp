/*
 * small_floor.cpp --
 *
 *	The floor of small statements: count executions of "select ?" with
 *	the loop counter bound as its one parameter, each with the whole
 *	sequence of calls that execdirect and result delivery make: bind,
 *	SQLExecDirect, reset of the parameters, SQLRowCount,
 *	SQLNumResultCols, SQLDescribeCol, SQLFetch and SQLGetData for the
 *	row, the SQLFetch that ends the result, and the close of the cursor.
 *	Values are discarded.
 *
 *	small_floor connection-string count
 */

#include "floor.h"

using namespace floor_bench;

int main(int argc, char **argv)
{
    long count = arguments(argc, argv, "connection-string count");
    handles h = connect(argv[1]);
    SQLCHAR *sql = sql_text("select ?");
    static char buf[2600];
    long sum = 0;

    for (long i = 1; i <= count; i++) {
        char value[24];
        int n = std::snprintf(value, sizeof value, "%ld", i);
        SQLLEN length = n;
        check(h,
              SQLBindParameter(h.hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR,
                               static_cast<SQLULEN>(n), 0, value, 0, &length),
              "SQLBindParameter");
        check(h, SQLExecDirect(h.hstmt, sql, SQL_NTS), "SQLExecDirect");
        SQLFreeStmt(h.hstmt, SQL_RESET_PARAMS);
        SQLLEN rows = 0;
        check(h, SQLRowCount(h.hstmt, &rows), "SQLRowCount");
        SQLSMALLINT cols = 0;
        check(h, SQLNumResultCols(h.hstmt, &cols), "SQLNumResultCols");
        SQLSMALLINT type, wcb, scale, nullable;
        SQLULEN precision;
        check(h,
              SQLDescribeCol(h.hstmt, 1, reinterpret_cast<SQLCHAR *>(buf), sizeof buf, &wcb, &type,
                             &precision, &scale, &nullable),
              "SQLDescribeCol");
        for (;;) {
            SQLRETURN rc = SQLFetch(h.hstmt);
            if (rc == SQL_NO_DATA_FOUND) {
                break;
            }
            check(h, rc, "SQLFetch");
            SQLLEN cb = 0;
            check(h, SQLGetData(h.hstmt, 1, SQL_C_CHAR, buf, sizeof buf, &cb), "SQLGetData");
            sum += std::strtol(buf, nullptr, 10);
        }
        SQLFreeStmt(h.hstmt, SQL_CLOSE);
    }
    std::printf("%ld\n", sum);
    disconnect(h);
    return 0;
}
