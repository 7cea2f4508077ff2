/*
 * insert_floor.cpp --
 *
 *	The floor of inserts with parameters: autocommit off, then count
 *	executions of "insert into ins values (?, ?, ?)" with three text
 *	parameters bound each time (the number, "name-<i>" and "<i>.25"),
 *	each followed by what execdirect and result delivery do for a
 *	statement without result columns: reset of the parameters,
 *	SQLRowCount and SQLNumResultCols. One commit at the end.
 *
 *	insert_floor connection-string count
 */

#include "floor.h"

using namespace floor_bench;

int main(int argc, char **argv)
{
    long count = arguments(argc, argv, "connection-string count");
    handles h = connect(argv[1]);
    check(h, SQLSetConnectOption(h.hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), "SQLSetConnectOption");
    SQLCHAR *sql = sql_text("insert into ins values (?, ?, ?)");
    long affected = 0;

    for (long i = 1; i <= count; i++) {
        char values[3][32];
        SQLLEN lengths[3];
        lengths[0] = std::snprintf(values[0], sizeof values[0], "%ld", i);
        lengths[1] = std::snprintf(values[1], sizeof values[1], "name-%ld", i);
        lengths[2] = std::snprintf(values[2], sizeof values[2], "%ld.25", i);
        for (int p = 0; p < 3; p++) {
            check(h,
                  SQLBindParameter(h.hstmt, static_cast<SQLUSMALLINT>(p + 1), SQL_PARAM_INPUT,
                                   SQL_C_CHAR, SQL_CHAR, static_cast<SQLULEN>(lengths[p]), 0,
                                   values[p], 0, &lengths[p]),
                  "SQLBindParameter");
        }
        check(h, SQLExecDirect(h.hstmt, sql, SQL_NTS), "SQLExecDirect");
        SQLFreeStmt(h.hstmt, SQL_RESET_PARAMS);
        SQLLEN rows = 0;
        check(h, SQLRowCount(h.hstmt, &rows), "SQLRowCount");
        SQLSMALLINT cols = 0;
        check(h, SQLNumResultCols(h.hstmt, &cols), "SQLNumResultCols");
        affected += rows;
    }
    SQLHENV henv = h.henv;
    check(h, SQLTransact(henv, h.hdbc, SQL_COMMIT), "SQLTransact");
    std::printf("%ld\n", affected);
    disconnect(h);
    return 0;
}
