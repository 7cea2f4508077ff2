/*
 * floor.h --
 *
 *	What the floor programs share: connecting with a connection string,
 *	the one statement handle, and a report that ends the program when an
 *	ODBC call fails. The floors make exactly the ODBC calls that the
 *	extension makes for the same work, in the same order, so that the
 *	difference to the extension is what the extension adds.
 */

#ifndef PELMARA_BENCH_FLOOR_H
#define PELMARA_BENCH_FLOOR_H

#ifndef ODBCVER
#define ODBCVER 0x0250
#endif

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>

namespace floor_bench {

inline bool ok(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

struct handles {
    SQLHENV henv = SQL_NULL_HENV;
    SQLHDBC hdbc = SQL_NULL_HDBC;
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
};

/* Prints the first diagnostic of the failed call and ends the program. */
[[noreturn]] inline void fail(const handles &h, const char *what)
{
    SQLCHAR state[6] = {0};
    SQLCHAR msg[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT cb = 0;
    SQLError(h.henv, h.hdbc, h.hstmt, state, &native, msg, sizeof msg, &cb);
    std::fprintf(stderr, "%s failed: [%s] %s\n", what, state, msg);
    std::exit(1);
}

inline void check(const handles &h, SQLRETURN rc, const char *what)
{
    if (!ok(rc)) {
        fail(h, what);
    }
}

/* As odbc_connect does it: environment, connection, one statement. */
inline handles connect(const char *connstr)
{
    handles h;
    SQLAllocEnv(&h.henv);
    SQLAllocConnect(h.henv, &h.hdbc);
    SQLCHAR out[1024];
    SQLSMALLINT cbout = 0;
    check(h,
          SQLDriverConnect(h.hdbc, nullptr, reinterpret_cast<SQLCHAR *>(const_cast<char *>(connstr)),
                           SQL_NTS, out, sizeof out, &cbout, SQL_DRIVER_COMPLETE),
          "SQLDriverConnect");
    SQLAllocStmt(h.hdbc, &h.hstmt);
    return h;
}

inline void disconnect(handles &h)
{
    SQLFreeStmt(h.hstmt, SQL_DROP);
    SQLDisconnect(h.hdbc);
    SQLFreeConnect(h.hdbc);
    SQLFreeEnv(h.henv);
}

inline SQLCHAR *sql_text(const char *text)
{
    return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text));
}

/* Usage: PROGRAM connection-string count; returns the count. */
inline long arguments(int argc, char **argv, const char *usage)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
        std::exit(2);
    }
    return std::strtol(argv[2], nullptr, 10);
}

} // namespace floor_bench

#endif
