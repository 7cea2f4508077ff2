// faultprobe: checks the fault driver through the real driver manager.
//
//   faultprobe DRIVER.so             run the checks; prints "N passed, N failed"
//   faultprobe --echo CONNSTR        helper for roundtrip.tcl: runs "select",
//                                    then for the column names and for each
//                                    fetched row executes "echo" with those
//                                    values bound as parameters (NULL stays NULL)
//
// The checks build a private ODBC configuration in a temporary folder; they
// never touch the system's odbc.ini or odbcinst.ini.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Counts CHECK outcomes for the whole run. Each check function writes directives to the control
// file, makes ODBC calls through the driver manager and compares return codes, diagnostics and the
// lines found in the driver's log; main turns the two totals into the summary and the exit status.
// The counters, the paths and the two files are shared, so the checks run one after another in one
// process, and main must set the paths and the environment before the first of them. Echo mode
// runs none of the checks and reports through its exit status alone.
int g_passed = 0;
int g_failed = 0;

// A failed condition is counted and printed to stderr, and the check function carries on, so one
// run can report several failures. Code after a CHECK can't assume that its condition held.
void check(bool ok, const char* what, int line)
{
    if (ok) {
        ++g_passed;
    } else {
        ++g_failed;
        std::fprintf(stderr, "FAIL (line %d): %s\n", line, what);
    }
}
// A macro rather than a function, so that #cond gives the condition as written and __LINE__ the
// place of the CHECK. The condition is evaluated once, which matters because many conditions make
// the ODBC call themselves. A comma outside parentheses would split the macro argument.
#define CHECK(cond) check((cond), #cond, __LINE__)

// Empty until main fills them in, before the first check. g_ctl is the file the checks write for
// the driver; g_log is the file the driver writes and the checks read back.
std::string g_dir, g_ctl, g_log, g_driver;
// Grows with every control call and is never reset, so no two control files of a run have the same
// text.
int g_serial = 0;

// Replaces the whole file, creating it if needed. The stream closes on return, so the text is on
// its way to the file before the caller makes its next ODBC call.
void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that can't be opened gives an empty string, so a log that does not exist yet reads as a
// log without calls.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces all earlier directives, not just those of the same kind: control({}) leaves only the
// serial line and so brings back the driver's defaults.
void control(const std::vector<std::string>& lines)
{
    // The serial makes the text differ even when the directives are the same. The driver restarts
    // its call counters when the control changes, and checkInjection relies on this when it writes
    // the same directive twice.
    std::string text = "# probe " + std::to_string(++g_serial) + "\n";
    for (const auto& l : lines)
        text += l + "\n";
    writeFile(g_ctl, text);
}

// Forgets earlier calls, so that a later "no such call" check sees only what follows.
// checkHandleIds needs the log of several earlier checks, so a new clearLog late in the run would
// starve it.
void clearLog() { writeFile(g_log, ""); }

std::vector<std::string> logLines()
{
    std::vector<std::string> out;
    std::istringstream in(readFile(g_log));
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// Returns the log lines of one function, oldest first, reading the file afresh each time, so the
// result includes calls made just before.
std::vector<std::string> calls(const std::string& func)
{
    std::vector<std::string> out;
    // The space after the name is part of the comparison, so a longer function name with the same
    // beginning does not match.
    for (const auto& l : logLines())
        if (l.compare(0, func.size() + 1, func + " ") == 0)
            out.push_back(l);
    return out;
}

// Returns an empty string when the function isn't in the log, so a comparison with an expected
// line fails instead of reading past the end of the list.
std::string lastCall(const std::string& func)
{
    auto c = calls(func);
    return c.empty() ? std::string() : c.back();
}

// The word after " key " in a log line (simple values only).
std::string field(const std::string& line, const std::string& key)
{
    // The blanks on both sides keep the key from matching inside a longer word, such as "hdbc"
    // inside "phdbc". A missing key gives an empty string.
    size_t p = line.find(" " + key + " ");
    if (p == std::string::npos)
        return std::string();
    // Skips the key and its two blanks: for " hdbc " that is 4 + 2 characters from the match.
    p += key.size() + 2;
    // When the value ends the line, find gives npos and the count becomes huge; substr then stops
    // at the end of the string. A braced value with blanks would be cut at its first blank, but an
    // empty list "{}" comes through whole.
    return line.substr(p, line.find(' ', p) - p);
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// One record from SQLError, copied out of the call's buffers. The native code is checked only
// where a directive sets one.
struct Diag {
    std::string state;
    long native;
    std::string msg;
};

// Drains the records: SQLError removes each one as it returns it, so a second call for the same
// failure finds nothing, and a caller with several questions must keep the vector. SQLError looks
// at the innermost handle that isn't null, so connection errors need SQL_NULL_HSTMT for st.
std::vector<Diag> diags(SQLHENV env, SQLHDBC dbc, SQLHSTMT st)
{
    std::vector<Diag> out;
    for (;;) {
        // Five characters of SQLSTATE and the terminating zero. The buffers are cleared on every
        // turn, so nothing is carried over from the previous record.
        SQLCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLCHAR msg[600] = {0};
        SQLSMALLINT cb = 0;
        SQLRETURN rc = SQLError(env, dbc, st, state, &native, msg, sizeof msg, &cb);
        // SQL_NO_DATA_FOUND is the normal end; an error or an invalid handle ends the loop too,
        // with whatever was collected so far.
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            return out;
        out.push_back(Diag{reinterpret_cast<char*>(state), static_cast<long>(native),
                           reinterpret_cast<char*>(msg)});
    }
}

// State and message must both match in full and in the same record; the native code and the
// position in the list play no part.
bool hasDiag(const std::vector<Diag>& d, const std::string& state, const std::string& msg)
{
    for (const auto& x : d)
        if (x.state == state && x.msg == msg)
            return true;
    return false;
}

// Names the driver by its path, so the connection needs no data source entry; CONTROL tells the
// driver which file to read.
std::string connStr() { return "DRIVER=" + g_driver + ";CONTROL=" + g_ctl; }

// The handles are those of the driver manager. dbcId and stmtId are the names the driver itself
// logs for its own handles, which the expected log lines need. Copying a Conn copies only the
// handle values: disconnect must be called once for each connection.
struct Conn {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT st = SQL_NULL_HSTMT;
    std::string dbcId, stmtId;
    // The result of SQLDriverConnect. It starts as SQL_ERROR, so a Conn that never got as far as
    // connecting doesn't look connected.
    SQLRETURN rc = SQL_ERROR;
};

// Allocates, connects with the control file and allocates one statement.
Conn connect()
{
    Conn c;
    SQLAllocEnv(&c.env);
    SQLAllocConnect(c.env, &c.dbc);
    std::string cs = connStr();
    // Its size shows up in the log as cbConnStrOutMax 400, which checkConnectAndFunctions expects.
    SQLCHAR out[400];
    SQLSMALLINT outLen = 0;
    c.rc = SQLDriverConnect(c.dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, out, sizeof out, &outLen,
                            SQL_DRIVER_COMPLETE);
    // After a failed connect st is null and both ids are empty, but env and dbc stay allocated:
    // the caller can still read the diagnostics and must then free the two handles.
    if (!SQL_SUCCEEDED(c.rc))
        return c;
    // The driver manager hands out handles of its own, so the driver's id can't be had from c.dbc.
    // It is read from the newest log line, which is why this must come before any other connect.
    c.dbcId = field(lastCall("SQLDriverConnect"), "hdbc");
    SQLAllocStmt(c.dbc, &c.st);
    c.stmtId = field(lastCall("SQLAllocStmt"), "phstmt");
    return c;
}

// Frees from the inside out, as ODBC demands: statement, connection, connection handle,
// environment. A st set to null is skipped, for a caller that has already dropped its statement.
void disconnect(Conn& c)
{
    if (c.st != SQL_NULL_HSTMT)
        SQLFreeStmt(c.st, SQL_DROP);
    SQLDisconnect(c.dbc);
    SQLFreeConnect(c.dbc);
    SQLFreeEnv(c.env);
}

SQLRETURN exec(Conn& c, const char* sql) { return SQLExecDirect(c.st, (SQLCHAR*)sql, SQL_NTS); }

// Reads one piece of a column as text. size counts the terminating zero, so at most size - 1
// characters come back; the code and the indicator go to the caller, who needs them to tell NULL,
// an empty text and the end of the data apart.
std::string getText(Conn& c, SQLUSMALLINT col, SQLLEN* ind, SQLRETURN* rc, SQLLEN size = 256)
{
    // Filled with zeros so that the result is an empty string when SQLGetData writes nothing, as
    // after SQL_NO_DATA_FOUND.
    std::vector<char> buf(static_cast<size_t>(size), '\0');
    *rc = SQLGetData(c.st, col, SQL_C_CHAR, buf.data(), size, ind);
    return std::string(buf.data());
}

// ---------------------------------------------------------------- checks

void checkConnectAndFunctions()
{
    // Must be written before connect: the driver manager asks the driver for its list of functions
    // while connecting, as the SQLGetFunctions line with fFunction 0 shows.
    control({"unsupported SQLColumnPrivileges"});
    clearLog();
    Conn c = connect();
    CHECK(c.rc == SQL_SUCCESS);
    // The log gives texts with a leading "=", so an empty text ("=") differs from a null pointer
    // (NULL), and puts braces around a value with special characters. The -3 is SQL_NTS and the 1
    // is SQL_DRIVER_COMPLETE.
    CHECK(lastCall("SQLDriverConnect") == "SQLDriverConnect hdbc " + c.dbcId + " hwnd NULL szConnStrIn {=" +
                                               connStr() + "} cbConnStrIn -3 cbConnStrOutMax 400 fDriverCompletion 1 rc 0");
    CHECK(lastCall("SQLGetFunctions") == "SQLGetFunctions hdbc " + c.dbcId + " fFunction 0 rc 0");
    CHECK(lastCall("SQLAllocStmt") == "SQLAllocStmt hdbc " + c.dbcId + " phstmt " + c.stmtId + " rc 0");

    // Neither SQL_FALSE (0) nor SQL_TRUE (1), so a call that leaves the variable untouched fails
    // the check.
    SQLUSMALLINT exists = 99;
    CHECK(SQLGetFunctions(c.dbc, SQL_API_SQLCOLUMNPRIVILEGES, &exists) == SQL_SUCCESS && exists == SQL_FALSE);
    CHECK(SQLGetFunctions(c.dbc, SQL_API_SQLTABLES, &exists) == SQL_SUCCESS && exists == SQL_TRUE);
    SQLRETURN rc = SQLColumnPrivileges(c.st, (SQLCHAR*)"", SQL_NTS, (SQLCHAR*)"", SQL_NTS, (SQLCHAR*)"t",
                                       SQL_NTS, (SQLCHAR*)"", SQL_NTS);
    CHECK(rc == SQL_ERROR);
    auto d = diags(c.env, c.dbc, c.st);
    // IM001 comes from the driver manager, which knows that the function is missing and doesn't
    // pass the call on; hence no line for it in the log.
    CHECK(d.size() == 1 && d[0].state == "IM001");
    CHECK(calls("SQLColumnPrivileges").empty());

    // Control files that the driver cannot read are reported in the log.
    control({"frobnicate 3"});
    // Some call has to reach the driver before it looks at the new control file. The result of
    // this one doesn't matter, only the FaultControl line it leaves behind.
    exec(c, "x");
    CHECK(contains(lastCall("FaultControl"), "unknown directive"));
    disconnect(c);
    CHECK(lastCall("SQLDisconnect") == "SQLDisconnect hdbc " + c.dbcId + " rc 0");
}

// SQLNumParams counts the markers outside quotes unless numparams says
// otherwise; SQLDescribeParam answers from paramtype lines, else VARCHAR.
void checkParameterDescriptions()
{
    // The values are the marker number, SQL type, size, scale and nullability. Marker 1 has no
    // line on purpose, so it must get the default.
    control({"paramtype 2 -3 16 0 0"});
    Conn c = connect();
    // Three question marks, one of them inside quotes, so two are markers.
    CHECK(SQLPrepare(c.st, (SQLCHAR*)"select ?, '?', ?", SQL_NTS) == SQL_SUCCESS);
    SQLSMALLINT n = 0;
    CHECK(SQLNumParams(c.st, &n) == SQL_SUCCESS && n == 2);
    // The 9s are values that no correct answer here has, so a scale or nullability of 0 must
    // really have been written.
    SQLSMALLINT type = 0, scale = 9, nullable = 9;
    SQLULEN size = 0;
    CHECK(SQLDescribeParam(c.st, 1, &type, &size, &scale, &nullable) == SQL_SUCCESS && type == 12 &&
          size == 255 && scale == 0 && nullable == 1);
    CHECK(SQLDescribeParam(c.st, 2, &type, &size, &scale, &nullable) == SQL_SUCCESS && type == -3 &&
          size == 16 && scale == 0 && nullable == 0);
    CHECK(lastCall("SQLDescribeParam") == "SQLDescribeParam hstmt " + c.stmtId +
                                              " ipar 2 pfSqlType -3 pcbParamDef 16 pibScale 0 pfNullable 0 rc 0");
    // The statement isn't prepared again: the new control file changes the answer for the one
    // already prepared.
    control({"numparams 5"});
    CHECK(SQLNumParams(c.st, &n) == SQL_SUCCESS && n == 5);
    disconnect(c);
}

// Follows a binding through its life: bound, read at execution, kept across statements, refused,
// reset, and used by a prepared statement. Most of it is seen in the params part of the log and in
// the "@state" pseudo statement, whose two columns are an open cursor flag and the number of
// bindings.
void checkParameters()
{
    control({});
    Conn c = connect();
    char v1[] = "ab";
    char v2[] = "";
    SQLLEN ind1 = 2, ind2 = 0;
    CHECK(SQLBindParameter(c.st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 2, 0, v1, 0, &ind1) == SQL_SUCCESS);
    CHECK(lastCall("SQLBindParameter") == "SQLBindParameter hstmt " + c.stmtId +
                                              " ipar 1 fParamType 1 fCType 1 fSqlType 1 cbColDef 2 ibScale 0 rgbValue =ab cbValueMax 0 pcbValue 2 rc 0");
    CHECK(SQLBindParameter(c.st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 0, 0, v2, 0, &ind2) == SQL_SUCCESS);
    ind1 = 1;   // the value is read through the pointers at execute time
    CHECK(exec(c, "insert ?, ?") == SQL_SUCCESS);
    // Each entry is number, value and length. With the indicator now 1, "ab" is logged as "=a 1";
    // the second parameter is an empty text of length 0, not NULL.
    CHECK(lastCall("SQLExecDirect") == "SQLExecDirect hstmt " + c.stmtId +
                                           " szSqlStr {=insert ?, ?} cbSqlStr -3 params {{1 =a 1} {2 = 0}} cursor 0 rc 0");

    // @state reports the bindings and whether a cursor was open.
    CHECK(exec(c, "@state") == SQL_SUCCESS);
    SQLLEN ind;
    SQLRETURN rc;
    CHECK(SQLFetch(c.st) == SQL_SUCCESS);
    // Cursor flag "0", because the execution before left no cursor open; the two bindings are
    // still there, as executing doesn't drop them.
    CHECK(getText(c, 1, &ind, &rc) == "0");
    CHECK(getText(c, 2, &ind, &rc) == "2");
    // Cursor left open on purpose. The driver manager itself refuses a new
    // statement while a row is current, but not once SQLFetch reported the end.
    CHECK(SQLFetch(c.st) == SQL_NO_DATA_FOUND);
    // Runs while the cursor of the first "@state" is still open, so its own first column must now
    // be "1".
    CHECK(exec(c, "@state") == SQL_SUCCESS);
    CHECK(SQLFetch(c.st) == SQL_SUCCESS);
    CHECK(getText(c, 1, &ind, &rc) == "1");
    // Closes the cursor but keeps the bindings; those go only with SQL_RESET_PARAMS just below.
    SQLFreeStmt(c.st, SQL_CLOSE);

    CHECK(SQLFreeStmt(c.st, SQL_RESET_PARAMS) == SQL_SUCCESS);
    CHECK(lastCall("SQLFreeStmt") == "SQLFreeStmt hstmt " + c.stmtId + " fOption 3 rc 0");
    exec(c, "x");
    CHECK(field(lastCall("SQLExecDirect"), "params") == "{}");

    // A failing bind makes no binding.
    control({"fail SQLBindParameter 2 07006 Restricted data type attribute violation"});
    // The number in the fail line is the call to hit, counted from the control change. This bind
    // is call 1 and succeeds, the next is call 2 and fails, whatever was bound earlier.
    CHECK(SQLBindParameter(c.st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 2, 0, v1, 0, &ind1) == SQL_SUCCESS);
    CHECK(SQLBindParameter(c.st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 2, 0, v1, 0, &ind1) == SQL_ERROR);
    CHECK(hasDiag(diags(c.env, c.dbc, c.st), "07006", "Restricted data type attribute violation"));
    CHECK(exec(c, "@state") == SQL_SUCCESS && SQLFetch(c.st) == SQL_SUCCESS);
    // One binding remains: the refused second bind left neither a new entry nor a half-made one.
    CHECK(getText(c, 2, &ind, &rc) == "1");
    SQLFreeStmt(c.st, SQL_CLOSE);

    // Prepared statements.
    SQLFreeStmt(c.st, SQL_RESET_PARAMS);
    CHECK(SQLPrepare(c.st, (SQLCHAR*)"p ? '?' ?", SQL_NTS) == SQL_SUCCESS);
    SQLSMALLINT npar = 0;
    CHECK(SQLNumParams(c.st, &npar) == SQL_SUCCESS && npar == 2);
    // A null length pointer makes the text count up to its terminating zero, so "ab" is logged
    // whole with NULL for the length. Only one of the two markers is bound, and the log lists just
    // that one.
    CHECK(SQLBindParameter(c.st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 2, 0, v1, 0, nullptr) == SQL_SUCCESS);
    CHECK(field(lastCall("SQLBindParameter"), "pcbValue") == "NULL");
    CHECK(SQLExecute(c.st) == SQL_SUCCESS);
    CHECK(lastCall("SQLExecute") == "SQLExecute hstmt " + c.stmtId +
                                        " szSqlStr {=p ? '?' ?} params {{1 =ab NULL}} cursor 0 rc 0");
    SQLFreeStmt(c.st, SQL_RESET_PARAMS);
    disconnect(c);
}

// Parameter arrays: SQLParamOptions, the status array (statement option
// 20), failvalue and paramstatus, and the row count of every set run.
void checkParamArrays()
{
    // Row count for one parameter set; the three sets run below add up to 3 * 2 = 6.
    control({"rowcount 2"});
    Conn c = connect();
    // Bound by column: value i starts i * 4 bytes in, the buffer length given to SQLBindParameter,
    // and its length is lengths[i]. The third set has a text in its slot, but its length says
    // NULL, and that wins.
    char ids[3][4] = {"1", "22", "333"};
    SQLLEN lengths[3] = {1, 2, SQL_NULL_DATA};
    // 99 here and the 9s in the status array are start values that no run produces, so the checks
    // can tell that the driver filled them in.
    SQLULEN processed = 99;
    SQLUSMALLINT status[3] = {9, 9, 9};
    // Both processed and status are kept as pointers and written at execution, so they must
    // outlive every SQLExecute below until they are replaced.
    CHECK(SQLParamOptions(c.st, 3, &processed) == SQL_SUCCESS);
    CHECK(lastCall("SQLParamOptions") == "SQLParamOptions hstmt " + c.stmtId + " crow 3 pirow set rc 0");
    CHECK(SQLSetStmtOption(c.st, 20, reinterpret_cast<SQLULEN>(status)) == SQL_SUCCESS);
    CHECK(SQLBindParameter(c.st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 3, 0, ids, 4, lengths) == SQL_SUCCESS);
    CHECK(SQLPrepare(c.st, (SQLCHAR*)"insert ?", SQL_NTS) == SQL_SUCCESS);
    CHECK(SQLExecute(c.st) == SQL_SUCCESS);
    CHECK(contains(lastCall("SQLExecute"), " paramsets {{{1 =1 1}} {{1 =22 2}} {{1 NULL -1}}} "));
    CHECK(processed == 3 && status[0] == SQL_PARAM_SUCCESS && status[2] == SQL_PARAM_SUCCESS);
    SQLLEN rows = 0;
    CHECK(SQLRowCount(c.st, &rows) == SQL_SUCCESS && rows == 6);

    // A set holding a failvalue fails there: the sets after it are unused.
    control({"failvalue 22 23000 duplicate key"});
    // The sets are run in order: "1" succeeds, "22" fails, "333" is not reached. processed counts
    // the failing set, so it is 2.
    CHECK(SQLExecute(c.st) == SQL_ERROR);
    CHECK(processed == 2 && status[0] == SQL_PARAM_SUCCESS && status[1] == SQL_PARAM_ERROR &&
          status[2] == SQL_PARAM_UNUSED);
    CHECK(hasDiag(diags(c.env, c.dbc, c.st), "23000", "duplicate key"));
    // paramstatus whole: the array fails as one, no set marked as run.
    control({"failvalue 22 23000 duplicate key", "paramstatus whole"});
    CHECK(SQLExecute(c.st) == SQL_ERROR);
    // Here nothing is known about single sets, so the count is 0 and the status is "diagnostics
    // unavailable" even for the first set, which holds no failing value.
    CHECK(processed == 0 && status[0] == SQL_PARAM_DIAG_UNAVAILABLE &&
          status[2] == SQL_PARAM_DIAG_UNAVAILABLE);
    // paramstatus none: no status array is taken.
    control({"paramstatus none"});
    CHECK(SQLSetStmtOption(c.st, 20, 0) == SQL_ERROR);
    control({});
    // An array of no sets is refused; the size of 3 set earlier is then changed by the next call,
    // which goes back to a single set and drops the pointer to processed.
    CHECK(SQLParamOptions(c.st, 0, nullptr) == SQL_ERROR);
    CHECK(SQLParamOptions(c.st, 1, nullptr) == SQL_SUCCESS);
    CHECK(lastCall("SQLParamOptions") == "SQLParamOptions hstmt " + c.stmtId + " crow 1 pirow NULL rc 0");
    CHECK(SQLSetStmtOption(c.st, 20, 0) == SQL_SUCCESS);
    CHECK(SQLExecute(c.st) == SQL_SUCCESS);
    // With one set the log has a plain params list again, not paramsets, and takes the first array
    // element: "1" of length 1.
    CHECK(contains(lastCall("SQLExecute"), " params {{1 =1 1}} cursor 0 rc 0"));
    SQLFreeStmt(c.st, SQL_RESET_PARAMS);
    disconnect(c);
}

void checkResults()
{
    // 3000 letters that repeat the alphabet, so that a piece cut at the wrong place shows. The
    // second piece below starts at 2599 = 99 * 26 + 25, thus at 'z', whereas a read that began
    // again would start with 'a'.
    std::string big(3000, 'x');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    control({"col\tid\t4\t10\t0\t0", "col\ta long name\t12\t20\t2\t1", "row\t1\tAnn", "row\t2",
             "row\t3\tx\\ty\\nz\\\\", "row\t\\N\t" + big, "rowcount 7"});
    Conn c = connect();
    CHECK(exec(c, "select") == SQL_SUCCESS);
    SQLSMALLINT ncol = 0;
    CHECK(SQLNumResultCols(c.st, &ncol) == SQL_SUCCESS && ncol == 2);
    SQLLEN rows = 0;
    CHECK(SQLRowCount(c.st, &rows) == SQL_SUCCESS && rows == 7);

    SQLCHAR name[64];
    SQLSMALLINT nameLen = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN prec = 0;
    CHECK(SQLDescribeCol(c.st, 1, name, sizeof name, &nameLen, &type, &prec, &scale, &nullable) == SQL_SUCCESS);
    CHECK(std::string((char*)name) == "id" && nameLen == 2 && type == 4 && prec == 10 && scale == 0 && nullable == 0);
    // A buffer of 5 holds "a lo" and the terminating zero. The length reported is that of the
    // whole name, 11, so a caller can see how much it needs.
    CHECK(SQLDescribeCol(c.st, 2, name, 5, &nameLen, &type, &prec, &scale, &nullable) == SQL_SUCCESS_WITH_INFO);
    CHECK(std::string((char*)name) == "a lo" && nameLen == 11 && type == 12 && prec == 20 && scale == 2 && nullable == 1);
    CHECK(hasDiag(diags(c.env, c.dbc, c.st), "01004", "Data truncated"));
    CHECK(SQLDescribeCol(c.st, 3, name, sizeof name, &nameLen, &type, &prec, &scale, &nullable) == SQL_ERROR);
    CHECK(hasDiag(diags(c.env, c.dbc, c.st), "S1002", "Invalid column number"));

    SQLLEN ind;
    SQLRETURN rc;
    CHECK(SQLFetch(c.st) == SQL_SUCCESS);
    CHECK(getText(c, 1, &ind, &rc) == "1" && ind == 1);
    CHECK(getText(c, 2, &ind, &rc) == "Ann" && ind == 3);
    // The value was read to its end by the call before, so a second read gives SQL_NO_DATA_FOUND,
    // not the value again.
    getText(c, 2, &ind, &rc);
    CHECK(rc == SQL_NO_DATA_FOUND);
    getText(c, 3, &ind, &rc);
    CHECK(rc == SQL_ERROR);
    CHECK(hasDiag(diags(c.env, c.dbc, c.st), "S1002", "Invalid column number"));
    CHECK(SQLFetch(c.st) == SQL_SUCCESS);
    CHECK(getText(c, 1, &ind, &rc) == "2");
    getText(c, 2, &ind, &rc);
    CHECK(rc == SQL_SUCCESS && ind == SQL_NULL_DATA);
    CHECK(SQLFetch(c.st) == SQL_SUCCESS);
    getText(c, 1, &ind, &rc);
    // Six bytes after the escapes are resolved: x, tab, y, newline, z and one backslash.
    CHECK(getText(c, 2, &ind, &rc) == "x\ty\nz\\" && ind == 6);

    // A long value in pieces.
    CHECK(SQLFetch(c.st) == SQL_SUCCESS);
    getText(c, 1, &ind, &rc);
    CHECK(rc == SQL_SUCCESS && ind == SQL_NULL_DATA);
    std::string piece = getText(c, 2, &ind, &rc, 2600);
    // The indicator tells what was left before this call, 3000, not what was copied. The buffer of
    // 2600 took 2599 characters and the terminating zero.
    CHECK(rc == SQL_SUCCESS_WITH_INFO && ind == 3000 && piece == big.substr(0, 2599));
    CHECK(hasDiag(diags(c.env, c.dbc, c.st), "01004", "Data truncated"));
    piece = getText(c, 2, &ind, &rc, 2600);
    // 3000 - 2599 = 401 characters were left and fit, so this is a plain success. Only the call
    // after it reports the end.
    CHECK(rc == SQL_SUCCESS && ind == 401 && piece == big.substr(2599));
    getText(c, 2, &ind, &rc, 2600);
    CHECK(rc == SQL_NO_DATA_FOUND);
    CHECK(SQLFetch(c.st) == SQL_NO_DATA_FOUND);
    CHECK(SQLFreeStmt(c.st, SQL_CLOSE) == SQL_SUCCESS);

    control({"col\tv\t-1\t5000\t0\t1", "row\t" + big, "nototal", "rowcount -1"});
    CHECK(exec(c, "select") == SQL_SUCCESS && SQLFetch(c.st) == SQL_SUCCESS);
    piece = getText(c, 1, &ind, &rc, 1000);
    // With nototal the driver won't say how much is left, so a reader must go by the return code
    // and not by the indicator.
    CHECK(rc == SQL_SUCCESS_WITH_INFO && ind == SQL_NO_TOTAL && piece == big.substr(0, 999));
    CHECK(SQLRowCount(c.st, &rows) == SQL_SUCCESS && rows == -1);
    SQLFreeStmt(c.st, SQL_CLOSE);

    // boundlength: the indicator of a bound column, not SQLGetData's.
    control({"col\tv\t12\t5000\t0\t1", "row\t" + big, "boundlength 9223372036854775807"});
    {
        char small[10];
        SQLLEN bind_ind = 0;
        CHECK(exec(c, "select") == SQL_SUCCESS);
        CHECK(SQLBindCol(c.st, 1, SQL_C_CHAR, small, sizeof small, &bind_ind) == SQL_SUCCESS);
        // The value is the largest a 64-bit signed length can hold. It goes to the bound indicator
        // unchanged, while SQLGetData on the same row still reports the true 3000.
        CHECK(SQLFetch(c.st) == SQL_SUCCESS_WITH_INFO && bind_ind == 9223372036854775807LL);
        piece = getText(c, 1, &ind, &rc, 2600);
        CHECK(rc == SQL_SUCCESS_WITH_INFO && ind == 3000 && piece == big.substr(0, 2599));
        // Needed before small and bind_ind go out of scope: a binding left behind would make the
        // next fetch write to dead stack memory.
        SQLFreeStmt(c.st, SQL_UNBIND);
        SQLFreeStmt(c.st, SQL_CLOSE);
    }

    // Timestamps.
    control({"col\tts\t11\t26\t6\t1", "row\t2021-03-04 05:06:07.25", "row\t0999-12-31", "row\t12:34:56",
             "row\t\\N", "row\tnot a date"});
    CHECK(exec(c, "select") == SQL_SUCCESS);
    TIMESTAMP_STRUCT ts;
    auto getTs = [&]() {
        // The pattern makes a member that the driver leaves unwritten show up as a wrong value
        // instead of a lucky zero.
        std::memset(&ts, 0x55, sizeof ts);
        return SQLGetData(c.st, 1, SQL_C_TIMESTAMP, &ts, sizeof ts, &ind);
    };
    CHECK(SQLFetch(c.st) == SQL_SUCCESS && getTs() == SQL_SUCCESS && ind == 16);
    // The fraction counts billionths of a second, so .25 is 250000000.
    CHECK(ts.year == 2021 && ts.month == 3 && ts.day == 4 && ts.hour == 5 && ts.minute == 6 && ts.second == 7 &&
          ts.fraction == 250000000);
    // A date alone gets midnight as its time.
    CHECK(SQLFetch(c.st) == SQL_SUCCESS && getTs() == SQL_SUCCESS);
    CHECK(ts.year == 999 && ts.month == 12 && ts.day == 31 && ts.hour == 0 && ts.minute == 0 && ts.second == 0 &&
          ts.fraction == 0);
    // A time alone gets zeros for the date, not today's date as one might expect from ODBC
    // conversions.
    CHECK(SQLFetch(c.st) == SQL_SUCCESS && getTs() == SQL_SUCCESS);
    CHECK(ts.year == 0 && ts.month == 0 && ts.day == 0 && ts.hour == 12 && ts.minute == 34 && ts.second == 56);
    CHECK(SQLFetch(c.st) == SQL_SUCCESS && getTs() == SQL_SUCCESS && ind == SQL_NULL_DATA);
    CHECK(SQLFetch(c.st) == SQL_SUCCESS && getTs() == SQL_ERROR);
    CHECK(!diags(c.env, c.dbc, c.st).empty());
    SQLFreeStmt(c.st, SQL_CLOSE);
    disconnect(c);
}

void checkBoundColumns()
{
    // Each row serves one case: a text too long for its buffer, a timestamp that can't be parsed,
    // and values that fit, with a NULL.
    control({"col\tid\t4\t10\t0\t0", "col\tv\t12\t20\t0\t1", "col\tts\t11\t26\t6\t1",
             "row\t1\tabcdefghij\t2020-01-02 03:04:05", "row\t2\t\\N\tbad", "row\t3\tshort\t\\N"});
    Conn c = connect();
    SQLUSMALLINT exists = 0;
    CHECK(SQLGetFunctions(c.dbc, SQL_API_SQLBINDCOL, &exists) == SQL_SUCCESS && exists == SQL_TRUE);
    CHECK(exec(c, "select") == SQL_SUCCESS);
    // v takes five characters and the terminating zero, so "abcdefghij" arrives as "abcde" with an
    // indicator of 10.
    char id[8], v[6];
    TIMESTAMP_STRUCT ts{};
    SQLLEN idInd = 0, vInd = 0, tsInd = 0;
    clearLog();
    CHECK(SQLBindCol(c.st, 1, SQL_C_CHAR, id, sizeof id, &idInd) == SQL_SUCCESS);
    CHECK(lastCall("SQLBindCol") == "SQLBindCol hstmt " + c.stmtId + " icol 1 fCType 1 cbValueMax 8 rc 0");
    CHECK(SQLBindCol(c.st, 2, SQL_C_CHAR, v, sizeof v, &vInd) == SQL_SUCCESS);
    CHECK(SQLBindCol(c.st, 3, SQL_C_TIMESTAMP, &ts, sizeof ts, &tsInd) == SQL_SUCCESS);
    // A value longer than its buffer: cut, its whole length, a warning;
    // SQLGetData then reads it from its first byte.
    CHECK(SQLFetch(c.st) == SQL_SUCCESS_WITH_INFO);
    CHECK(hasDiag(diags(c.env, c.dbc, c.st), "01004", "Data truncated"));
    CHECK(std::string(id) == "1" && idInd == 1 && std::string(v) == "abcde" && vInd == 10);
    CHECK(tsInd == 16 && ts.year == 2020 && ts.day == 2 && ts.second == 5);
    SQLLEN ind;
    SQLRETURN rc;
    CHECK(getText(c, 2, &ind, &rc) == "abcdefghij" && ind == 10 && rc == SQL_SUCCESS);
    // A date that does not parse fails the fetch, as SQLGetData would.
    CHECK(SQLFetch(c.st) == SQL_ERROR);
    CHECK(hasDiag(diags(c.env, c.dbc, c.st), "22008", "Datetime field overflow"));
    // Gives the third row: the failed conversion used up the second one. An injected SQLFetch
    // failure is different, as checkInjection shows, and leaves the row in place.
    CHECK(SQLFetch(c.st) == SQL_SUCCESS);
    CHECK(std::string(v) == "short" && vInd == 5 && tsInd == SQL_NULL_DATA);
    CHECK(SQLFetch(c.st) == SQL_NO_DATA_FOUND);
    SQLFreeStmt(c.st, SQL_CLOSE);
    // @bound counts the bindings, which stay for the next result (its one
    // column is bound too); SQL_UNBIND drops them.
    CHECK(exec(c, "@bound") == SQL_SUCCESS && SQLFetch(c.st) == SQL_SUCCESS);
    // The count, 3, lands in id because column 1 is still bound to it; no SQLGetData is needed.
    CHECK(std::string(id) == "3");
    SQLFreeStmt(c.st, SQL_CLOSE);
    CHECK(SQLFreeStmt(c.st, SQL_UNBIND) == SQL_SUCCESS);
    CHECK(exec(c, "@bound") == SQL_SUCCESS && SQLFetch(c.st) == SQL_SUCCESS);
    // With nothing bound the fetch fills no buffers, so the count has to be read with SQLGetData.
    CHECK(getText(c, 1, &ind, &rc) == "0");
    SQLFreeStmt(c.st, SQL_CLOSE);
    disconnect(c);

    // Refused at connect: the driver manager answers IM001 itself.
    control({"unsupported SQLBindCol"});
    // The old connection had to be closed first, since the list of supported functions is fetched
    // on connecting and c is overwritten here.
    c = connect();
    CHECK(SQLGetFunctions(c.dbc, SQL_API_SQLBINDCOL, &exists) == SQL_SUCCESS && exists == SQL_FALSE);
    clearLog();
    CHECK(SQLBindCol(c.st, 1, SQL_C_CHAR, id, sizeof id, &idInd) == SQL_ERROR);
    // One record, and no line in the log that was just cleared: the refusal came from the driver
    // manager without a call to the driver.
    CHECK(diags(c.env, c.dbc, c.st).size() == 1 && calls("SQLBindCol").empty());
    disconnect(c);
}

void checkInjection()
{
    // Three ways to interfere: fail gives an error with a state, an optional native code after the
    // slash and a message, to which diag adds another record; warn lets the call work and adds a
    // record; rc returns the bare code without one.
    control({"col\tc\t12\t5\t0\t1", "row\ta", "row\tb", "row\tc",
             "fail SQLFetch 2 S1000/77 first message", "diag 42000 second one",
             "warn SQLNumResultCols 1 01000 a note", "rc SQLRowCount 1 -2"});
    Conn c = connect();
    CHECK(exec(c, "select") == SQL_SUCCESS);
    CHECK(SQLFetch(c.st) == SQL_SUCCESS);
    CHECK(SQLFetch(c.st) == SQL_ERROR);
    auto d = diags(c.env, c.dbc, c.st);
    // The application side is ODBC 2 (SQLAllocEnv), so the 42000 in the control file arrives as
    // its older equivalent 37000. HY000 becomes S1000 in the same way further down.
    CHECK(d.size() == 2 && hasDiag(d, "S1000", "first message") && hasDiag(d, "37000", "second one"));
    // The order of the two records isn't taken for granted: the native code is read from whichever
    // has state S1000.
    CHECK(d.size() == 2 && (d[0].state == "S1000" ? d[0].native : d[1].native) == 77);
    CHECK(SQLFetch(c.st) == SQL_SUCCESS);   // the failing call fetched nothing
    SQLLEN ind;
    SQLRETURN rc;
    // The first fetch gave "a", the second was made to fail, and the third gives "b", so no row
    // was lost.
    CHECK(getText(c, 1, &ind, &rc) == "b");
    SQLSMALLINT ncol;
    CHECK(SQLNumResultCols(c.st, &ncol) == SQL_SUCCESS_WITH_INFO && ncol == 1);
    CHECK(hasDiag(diags(c.env, c.dbc, c.st), "01000", "a note"));
    SQLLEN rows = 0;
    // The code -2 is SQL_INVALID_HANDLE, passed through as it is and with nothing for SQLError to
    // tell.
    CHECK(SQLRowCount(c.st, &rows) == SQL_INVALID_HANDLE);
    CHECK(diags(c.env, c.dbc, c.st).empty());
    SQLFreeStmt(c.st, SQL_CLOSE);

    // Counters restart whenever the control changes.
    const std::string everySecond = "fail SQLExecDirect 2 HY000 second exec";
    control({everySecond});
    CHECK(exec(c, "a") == SQL_SUCCESS);
    CHECK(exec(c, "b") == SQL_ERROR);
    CHECK(hasDiag(diags(c.env, c.dbc, c.st), "S1000", "second exec"));
    // The same directive again, yet with a new serial. "a" and "b" were calls 1 and 2; "c" counts
    // as 1 again and "d" as 2, which fails.
    control({everySecond});
    CHECK(exec(c, "c") == SQL_SUCCESS);
    CHECK(exec(c, "d") == SQL_ERROR);
    CHECK(exec(c, "e") == SQL_SUCCESS);

    control({"fail SQLExecDirect 0 S1T00 Timeout expired", "rc SQLFetch 1 100"});
    // A call number of 0 means every call, so both statements fail.
    CHECK(exec(c, "a") == SQL_ERROR && exec(c, "b") == SQL_ERROR);
    CHECK(hasDiag(diags(c.env, c.dbc, c.st), "S1T00", "Timeout expired"));
    CHECK(lastCall("SQLExecDirect") == "SQLExecDirect hstmt " + c.stmtId + " szSqlStr =b cbSqlStr -3 params {} cursor 0 rc -1");

    control({"col\tc\t12\t5\t0\t1", "row\ta", "rc SQLFetch 1 100", "fail SQLAllocStmt 1 S1001 Memory allocation failure"});
    CHECK(exec(c, "select") == SQL_SUCCESS);
    // The code 100 is SQL_NO_DATA_FOUND, returned on the first fetch although the result has a
    // row.
    CHECK(SQLFetch(c.st) == SQL_NO_DATA_FOUND);
    CHECK(diags(c.env, c.dbc, c.st).empty());
    SQLFreeStmt(c.st, SQL_CLOSE);
    SQLHSTMT st2 = SQL_NULL_HSTMT;
    CHECK(SQLAllocStmt(c.dbc, &st2) == SQL_ERROR);
    // No statement came into being, so the records hang on the connection and st must be null in
    // the query.
    CHECK(hasDiag(diags(c.env, c.dbc, SQL_NULL_HSTMT), "S1001", "Memory allocation failure"));
    disconnect(c);

    // A failing connect.
    control({"fail SQLDriverConnect 1 08001 Unable to connect to data source"});
    Conn f = connect();
    CHECK(f.rc == SQL_ERROR);
    CHECK(hasDiag(diags(f.env, f.dbc, SQL_NULL_HSTMT), "08001", "Unable to connect to data source"));
    // No SQLDisconnect here, because the connection was never made; only the two handles need
    // freeing.
    SQLFreeConnect(f.dbc);
    SQLFreeEnv(f.env);
}

void checkInfoAndOptions()
{
    // info lines give the type of the answer: text (which may be empty), a 16-bit or a 32-bit
    // number. The connopt line overrides a connection option whatever value is stored.
    control({"info 17 text Fault DBMS", "info 18 text", "info 26 u16 513", "info 30 u32 70000", "connopt 101 5",
             "nativesql PRE:"});
    Conn c = connect();
    char buf[64];
    SQLSMALLINT len = 0;
    CHECK(SQLGetInfo(c.dbc, SQL_DBMS_NAME, buf, sizeof buf, &len) == SQL_SUCCESS && std::string(buf) == "Fault DBMS" && len == 10);
    CHECK(lastCall("SQLGetInfo") == "SQLGetInfo hdbc " + c.dbcId + " fInfoType 17 cbInfoValueMax 64 rc 0");
    // Six bytes hold "Fault" and the terminating zero, while len still tells the whole length, 10.
    // checkInfoCutLength covers the other way of reporting.
    CHECK(SQLGetInfo(c.dbc, SQL_DBMS_NAME, buf, 6, &len) == SQL_SUCCESS_WITH_INFO && std::string(buf) == "Fault" && len == 10);
    CHECK(hasDiag(diags(c.env, c.dbc, SQL_NULL_HSTMT), "01004", "Data truncated"));
    std::strcpy(buf, "junk");
    CHECK(SQLGetInfo(c.dbc, SQL_DBMS_VER, buf, sizeof buf, &len) == SQL_SUCCESS && buf[0] == '\0' && len == 0);
    unsigned char raw[4];
    std::memset(raw, 0xAA, sizeof raw);
    CHECK(SQLGetInfo(c.dbc, SQL_DEFAULT_TXN_ISOLATION, raw, sizeof raw, &len) == SQL_SUCCESS);
    SQLUSMALLINT u16v;
    std::memcpy(&u16v, raw, 2);
    // A 16-bit answer must write two bytes only; the 0xAA after them shows that the rest of the
    // buffer is untouched.
    CHECK(u16v == 513 && raw[2] == 0xAA && raw[3] == 0xAA);
    SQLUINTEGER u32v = 0;
    CHECK(SQLGetInfo(c.dbc, SQL_MAX_COLUMN_NAME_LEN, &u32v, sizeof u32v, &len) == SQL_SUCCESS && u32v == 70000);
    u32v = 12345;
    // For a type that the control file doesn't mention, the answer depends on the buffer size: a
    // 4-byte buffer gets the number 0, and the 64-byte one below gets an empty text.
    CHECK(SQLGetInfo(c.dbc, 1000, &u32v, sizeof u32v, &len) == SQL_SUCCESS && u32v == 0);
    std::strcpy(buf, "junk");
    CHECK(SQLGetInfo(c.dbc, 1000, buf, sizeof buf, &len) == SQL_SUCCESS && buf[0] == '\0' && len == 0);
    // What the driver manager needs from a driver of this version.
    CHECK(SQLGetInfo(c.dbc, SQL_DRIVER_ODBC_VER, buf, sizeof buf, &len) == SQL_SUCCESS &&
          std::strncmp(buf, "02.", 3) == 0);

    // Connection options: stored values, overrides, text options.
    SQLUINTEGER opt = 99;
    CHECK(SQLGetConnectOption(c.dbc, SQL_AUTOCOMMIT, &opt) == SQL_SUCCESS && opt == 1);
    CHECK(SQLSetConnectOption(c.dbc, SQL_AUTOCOMMIT, 0) == SQL_SUCCESS);
    CHECK(lastCall("SQLSetConnectOption") == "SQLSetConnectOption hdbc " + c.dbcId + " fOption 102 vParam 0 rc 0");
    CHECK(SQLGetConnectOption(c.dbc, SQL_AUTOCOMMIT, &opt) == SQL_SUCCESS && opt == 0);
    CHECK(SQLGetConnectOption(c.dbc, SQL_ACCESS_MODE, &opt) == SQL_SUCCESS && opt == 5);
    char text[SQL_MAX_OPTION_STRING_LENGTH + 1];
    std::strcpy(text, "junk");
    CHECK(SQLGetConnectOption(c.dbc, SQL_CURRENT_QUALIFIER, text) == SQL_SUCCESS && text[0] == '\0');
    // A text option travels as a pointer in the integer argument, and the driver must know from
    // the option number to read it as text, as the log line below confirms.
    CHECK(SQLSetConnectOption(c.dbc, SQL_CURRENT_QUALIFIER, (SQLULEN) "my db") == SQL_SUCCESS);
    CHECK(lastCall("SQLSetConnectOption") == "SQLSetConnectOption hdbc " + c.dbcId + " fOption 109 vParam {=my db} rc 0");
    CHECK(SQLGetConnectOption(c.dbc, SQL_CURRENT_QUALIFIER, text) == SQL_SUCCESS && std::string(text) == "my db");
    control({"connopt 109 other", "connopt 102 7"});
    // The override beats the stored "my db" and, for autocommit, the stored 0.
    CHECK(SQLGetConnectOption(c.dbc, SQL_CURRENT_QUALIFIER, text) == SQL_SUCCESS && std::string(text) == "other");
    CHECK(SQLGetConnectOption(c.dbc, SQL_AUTOCOMMIT, &opt) == SQL_SUCCESS && opt == 7);

    // Native SQL.
    SQLCHAR out[32];
    SQLINTEGER outLen = 0;
    // The text comes back unchanged, since the control call for the options above replaced the
    // file and the first nativesql line with it.
    CHECK(SQLNativeSql(c.dbc, (SQLCHAR*)"select 1", SQL_NTS, out, sizeof out, &outLen) == SQL_SUCCESS &&
          std::string((char*)out) == "select 1" && outLen == 8);
    CHECK(lastCall("SQLNativeSql") == "SQLNativeSql hdbc " + c.dbcId + " szSqlStrIn {=select 1} cbSqlStrIn -3 cbSqlStrMax 32 rc 0");
    control({"nativesql PRE: "});
    // The blank at the end of the directive counts: 5 characters of prefix and 8 of SQL make 13.
    CHECK(SQLNativeSql(c.dbc, (SQLCHAR*)"select 1", SQL_NTS, out, sizeof out, &outLen) == SQL_SUCCESS &&
          std::string((char*)out) == "PRE: select 1" && outLen == 13);
    CHECK(SQLNativeSql(c.dbc, (SQLCHAR*)"select 1", SQL_NTS, out, 6, &outLen) == SQL_SUCCESS_WITH_INFO &&
          std::string((char*)out) == "PRE: " && outLen == 13);
    CHECK(hasDiag(diags(c.env, c.dbc, SQL_NULL_HSTMT), "01004", "Data truncated"));
    disconnect(c);
}

// infocutlength: a cut text reports the length written; a whole one its own.
void checkInfoCutLength()
{
    control({"info 17 text Fault DBMS", "infocutlength"});
    Conn c = connect();
    char buf[64];
    SQLSMALLINT len = 0;
    CHECK(SQLGetInfo(c.dbc, SQL_DBMS_NAME, buf, 6, &len) == SQL_SUCCESS_WITH_INFO && std::string(buf) == "Fault" && len == 5);
    CHECK(SQLGetInfo(c.dbc, SQL_DBMS_NAME, buf, sizeof buf, &len) == SQL_SUCCESS && std::string(buf) == "Fault DBMS" && len == 10);
    disconnect(c);
}

void checkCatalog()
{
    // One canned result serves every catalog function, so the same two columns and one row are
    // expected each time and only the logged arguments differ.
    control({"col\tTABLE_QUALIFIER\t12\t128\t0\t1", "col\tTABLE_NAME\t12\t128\t0\t1", "row\tq\tt1"});
    Conn c = connect();
    const std::string h = "hstmt " + c.stmtId + " ";
    SQLSMALLINT ncol = 0;
    // Checks that a call gave exactly the canned result, then closes the cursor even if a test
    // failed. Without that, the next catalog call would be refused for an open cursor.
    auto ran = [&](SQLRETURN rc) {
        bool ok = rc == SQL_SUCCESS && SQLNumResultCols(c.st, &ncol) == SQL_SUCCESS && ncol == 2 &&
                  SQLFetch(c.st) == SQL_SUCCESS && SQLFetch(c.st) == SQL_NO_DATA_FOUND;
        SQLFreeStmt(c.st, SQL_CLOSE);
        return ok;
    };
    SQLCHAR* e = (SQLCHAR*)"";
    // The table name is passed with an explicit length of 3 and the others as SQL_NTS, so the log
    // must show 3 beside the -3s.
    CHECK(ran(SQLTables(c.st, e, SQL_NTS, (SQLCHAR*)"%", SQL_NTS, (SQLCHAR*)"t_1", 3, (SQLCHAR*)"'TABLE'", SQL_NTS)));
    CHECK(lastCall("SQLTables") == "SQLTables " + h + "szTableQualifier = cbTableQualifier -3 szTableOwner =% cbTableOwner -3 "
                                                      "szTableName =t_1 cbTableName 3 szTableType ='TABLE' cbTableType -3 rc 0");
    CHECK(ran(SQLTablePrivileges(c.st, e, SQL_NTS, e, SQL_NTS, (SQLCHAR*)"t", SQL_NTS)));
    CHECK(lastCall("SQLTablePrivileges") == "SQLTablePrivileges " + h + "szTableQualifier = cbTableQualifier -3 szTableOwner = "
                                                                        "cbTableOwner -3 szTableName =t cbTableName -3 rc 0");
    CHECK(ran(SQLColumns(c.st, e, SQL_NTS, e, SQL_NTS, (SQLCHAR*)"t", SQL_NTS, (SQLCHAR*)"c{1}", SQL_NTS)));
    CHECK(lastCall("SQLColumns") == "SQLColumns " + h + "szTableQualifier = cbTableQualifier -3 szTableOwner = cbTableOwner -3 "
                                                        "szTableName =t cbTableName -3 szColumnName {=c{1}} cbColumnName -3 rc 0");
    CHECK(ran(SQLColumnPrivileges(c.st, e, SQL_NTS, e, SQL_NTS, (SQLCHAR*)"t", SQL_NTS, (SQLCHAR*)"c", SQL_NTS)));
    CHECK(lastCall("SQLColumnPrivileges") == "SQLColumnPrivileges " + h + "szTableQualifier = cbTableQualifier -3 szTableOwner = "
                                                                          "cbTableOwner -3 szTableName =t cbTableName -3 szColumnName =c cbColumnName -3 rc 0");
    CHECK(ran(SQLStatistics(c.st, e, SQL_NTS, e, SQL_NTS, (SQLCHAR*)"t", SQL_NTS, SQL_INDEX_UNIQUE, SQL_QUICK)));
    CHECK(lastCall("SQLStatistics") == "SQLStatistics " + h + "szTableQualifier = cbTableQualifier -3 szTableOwner = cbTableOwner -3 "
                                                              "szTableName =t cbTableName -3 fUnique 0 fAccuracy 0 rc 0");
    CHECK(ran(SQLForeignKeys(c.st, e, SQL_NTS, e, SQL_NTS, (SQLCHAR*)"p", SQL_NTS, e, SQL_NTS, e, SQL_NTS, (SQLCHAR*)"f", SQL_NTS)));
    CHECK(lastCall("SQLForeignKeys") == "SQLForeignKeys " + h + "szPkTableQualifier = cbPkTableQualifier -3 szPkTableOwner = "
                                                                "cbPkTableOwner -3 szPkTableName =p cbPkTableName -3 szFkTableQualifier = "
                                                                "cbFkTableQualifier -3 szFkTableOwner = cbFkTableOwner -3 szFkTableName =f "
                                                                "cbFkTableName -3 rc 0");
    CHECK(ran(SQLPrimaryKeys(c.st, e, SQL_NTS, e, SQL_NTS, (SQLCHAR*)"t", SQL_NTS)));
    CHECK(lastCall("SQLPrimaryKeys") == "SQLPrimaryKeys " + h + "szTableQualifier = cbTableQualifier -3 szTableOwner = "
                                                                "cbTableOwner -3 szTableName =t cbTableName -3 rc 0");
    CHECK(ran(SQLProcedures(c.st, e, SQL_NTS, e, SQL_NTS, (SQLCHAR*)"p%", SQL_NTS)));
    CHECK(lastCall("SQLProcedures") == "SQLProcedures " + h + "szProcQualifier = cbProcQualifier -3 szProcOwner = "
                                                              "cbProcOwner -3 szProcName =p% cbProcName -3 rc 0");
    CHECK(ran(SQLProcedureColumns(c.st, e, SQL_NTS, e, SQL_NTS, (SQLCHAR*)"p", SQL_NTS, (SQLCHAR*)"a b", SQL_NTS)));
    CHECK(lastCall("SQLProcedureColumns") == "SQLProcedureColumns " + h + "szProcQualifier = cbProcQualifier -3 szProcOwner = "
                                                                          "cbProcOwner -3 szProcName =p cbProcName -3 szColumnName {=a b} cbColumnName -3 rc 0");
    CHECK(ran(SQLSpecialColumns(c.st, SQL_BEST_ROWID, e, SQL_NTS, e, SQL_NTS, (SQLCHAR*)"t", SQL_NTS, SQL_SCOPE_SESSION,
                                SQL_NULLABLE)));
    CHECK(lastCall("SQLSpecialColumns") == "SQLSpecialColumns " + h + "fColType 1 szTableQualifier = cbTableQualifier -3 "
                                                                      "szTableOwner = cbTableOwner -3 szTableName =t cbTableName -3 "
                                                                      "fScope 2 fNullable 1 rc 0");
    CHECK(ran(SQLGetTypeInfo(c.st, SQL_ALL_TYPES)));
    CHECK(lastCall("SQLGetTypeInfo") == "SQLGetTypeInfo " + h + "fSqlType 0 rc 0");

    // A catalog call on an open cursor reaches the driver, which refuses it.
    CHECK(exec(c, "select") == SQL_SUCCESS);
    CHECK(SQLTables(c.st, e, SQL_NTS, e, SQL_NTS, e, SQL_NTS, e, SQL_NTS) == SQL_ERROR);
    CHECK(hasDiag(diags(c.env, c.dbc, c.st), "24000", "Invalid cursor state"));
    SQLFreeStmt(c.st, SQL_CLOSE);
    disconnect(c);
}

// Walks one connection through the states that matter to refusedisconnect: manual commit with
// nothing run, work pending, and work ended by rollback, by commit and by switching autocommit on.
void checkTransactions()
{
    control({"refusedisconnect"});
    Conn c = connect();
    CHECK(SQLSetConnectOption(c.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF) == SQL_SUCCESS);
    // Disconnecting also frees the statement from connect, so c.st must not be used until it is
    // allocated again below.
    CHECK(SQLDisconnect(c.dbc) == SQL_SUCCESS);   // nothing executed yet: no transaction
    CHECK(SQLDriverConnect(c.dbc, nullptr, (SQLCHAR*)connStr().c_str(), SQL_NTS, nullptr, 0, nullptr,
                           SQL_DRIVER_COMPLETE) == SQL_SUCCESS);
    // The driver has given the new connection an id of its own, so both ids must be read again or
    // the expected log lines would name the old handles.
    c.dbcId = field(lastCall("SQLDriverConnect"), "hdbc");
    CHECK(SQLAllocStmt(c.dbc, &c.st) == SQL_SUCCESS);
    c.stmtId = field(lastCall("SQLAllocStmt"), "phstmt");
    CHECK(SQLSetConnectOption(c.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF) == SQL_SUCCESS);
    CHECK(exec(c, "update") == SQL_SUCCESS);
    // The connection stays open after the refusal, so the transaction can be ended and the
    // statement is still good.
    CHECK(SQLDisconnect(c.dbc) == SQL_ERROR);
    CHECK(hasDiag(diags(c.env, c.dbc, SQL_NULL_HSTMT), "25000", "Invalid transaction state"));
    CHECK(SQLTransact(c.env, c.dbc, SQL_ROLLBACK) == SQL_SUCCESS);
    // The driver manager passes the driver one handle only, the connection, so henv is NULL. The
    // commit for the whole environment further down reaches the driver in the same form, once for
    // the connection.
    CHECK(lastCall("SQLTransact") == "SQLTransact henv NULL hdbc " + c.dbcId + " fType 1 rc 0");
    CHECK(exec(c, "update") == SQL_SUCCESS);
    CHECK(SQLTransact(c.env, SQL_NULL_HDBC, SQL_COMMIT) == SQL_SUCCESS);
    CHECK(lastCall("SQLTransact") == "SQLTransact henv NULL hdbc " + c.dbcId + " fType 0 rc 0");
    CHECK(exec(c, "update") == SQL_SUCCESS);
    CHECK(SQLSetConnectOption(c.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON) == SQL_SUCCESS);   // commits
    CHECK(SQLFreeStmt(c.st, SQL_DROP) == SQL_SUCCESS);
    CHECK(lastCall("SQLFreeStmt") == "SQLFreeStmt hstmt " + c.stmtId + " fOption 1 rc 0");
    // The handle is gone after SQL_DROP; null keeps anything that frees c from dropping it twice.
    c.st = SQL_NULL_HSTMT;
    // Succeeds only because switching autocommit on ended the pending update. Manual mode with
    // work outstanding was refused above.
    CHECK(SQLDisconnect(c.dbc) == SQL_SUCCESS);
    SQLFreeConnect(c.dbc);
    SQLFreeEnv(c.env);
}

void checkDsn()
{
    // This control file is separate from g_ctl. The FaultDSN entry that main writes to odbc.ini
    // points here, so the column name "from_dsn" proves that the driver took its settings from the
    // data source.
    writeFile(g_dir + "/dsn.ctl", "col\tfrom_dsn\t12\t5\t0\t1\n");
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT st;
    SQLAllocEnv(&env);
    SQLAllocConnect(env, &dbc);
    CHECK(SQLConnect(dbc, (SQLCHAR*)"FaultDSN", SQL_NTS, (SQLCHAR*)"u", SQL_NTS, (SQLCHAR*)"", SQL_NTS) == SQL_SUCCESS);
    CHECK(contains(lastCall("SQLConnect"), " szDSN =FaultDSN "));
    CHECK(SQLAllocStmt(dbc, &st) == SQL_SUCCESS);
    CHECK(SQLExecDirect(st, (SQLCHAR*)"x", SQL_NTS) == SQL_SUCCESS);
    SQLCHAR name[32] = {0};
    SQLSMALLINT len, type, scale, nullable;
    SQLULEN prec;
    CHECK(SQLDescribeCol(st, 1, name, sizeof name, &len, &type, &prec, &scale, &nullable) == SQL_SUCCESS &&
          std::string((char*)name) == "from_dsn");
    SQLFreeStmt(st, SQL_DROP);
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
}

void checkHandleIds()
{
    // Ids are unique within the process, across loads of the driver.
    std::vector<std::string> ids;
    // Collected before the new connect, or its own id would be in the list and the comparison
    // would fail.
    for (const auto& l : calls("SQLAllocConnect"))
        ids.push_back(field(l, "phdbc"));
    // The connections made since the last clearLog, in checkBoundColumns, must be enough to make
    // the test worthwhile; this check therefore has to run after the others, which supply eight
    // connection attempts.
    CHECK(ids.size() > 5);
    control({});
    Conn c = connect();
    CHECK(!c.dbcId.empty());
    for (const auto& id : ids)
        CHECK(id != c.dbcId);
    disconnect(c);
}

// ---------------------------------------------------------------- echo mode

int echo(const char* cs)
{
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT st;
    SQLAllocEnv(&env);
    SQLAllocConnect(env, &dbc);
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_COMPLETE))) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    SQLAllocStmt(dbc, &st);
    if (!SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)"select", SQL_NTS)))
        return 1;
    SQLSMALLINT ncol = 0;
    SQLNumResultCols(st, &ncol);
    // An empty optional stands for NULL and an empty string for an empty text; a plain string
    // couldn't keep them apart. The first line holds the column names, which are never NULL.
    std::vector<std::vector<std::optional<std::string>>> lines;
    std::vector<std::optional<std::string>> names;
    for (SQLUSMALLINT i = 1; i <= ncol; ++i) {
        SQLCHAR name[256];
        SQLSMALLINT len, type, scale, nullable;
        SQLULEN prec;
        SQLDescribeCol(st, i, name, sizeof name, &len, &type, &prec, &scale, &nullable);
        names.push_back(std::string((char*)name));
    }
    lines.push_back(names);
    while (SQLFetch(st) == SQL_SUCCESS) {
        std::vector<std::optional<std::string>> row;
        for (SQLUSMALLINT i = 1; i <= ncol; ++i) {
            std::string value;
            char buf[8];   // small on purpose: values arrive in pieces
            SQLLEN ind;
            SQLRETURN rc;
            bool null = false;
            // Each call brings at most seven characters, so ten arrive as 7 and 3 before
            // SQL_NO_DATA_FOUND ends the loop. An empty text takes one successful call that adds
            // nothing.
            while ((rc = SQLGetData(st, i, SQL_C_CHAR, buf, sizeof buf, &ind)) == SQL_SUCCESS ||
                   rc == SQL_SUCCESS_WITH_INFO) {
                // Checked before buf is used, because for NULL there is no new text in it.
                if (ind == SQL_NULL_DATA) {
                    null = true;
                    break;
                }
                value += buf;
            }
            if (null)
                row.push_back(std::nullopt);
            else
                row.push_back(value);
        }
        lines.push_back(row);
    }
    // Ends the "select" cursor but keeps the statement for the executions that follow.
    SQLFreeStmt(st, SQL_CLOSE);
    for (const auto& line : lines) {
        // Sized before the loop so that the addresses stay put: the driver reads lengths and
        // values through the bound pointers only when "echo" is executed.
        std::vector<SQLLEN> inds(line.size());
        for (size_t i = 0; i < line.size(); ++i) {
            // The exact length is passed, so an empty text goes out as 0 and NULL as SQL_NULL_DATA
            // with a null value pointer.
            inds[i] = line[i] ? static_cast<SQLLEN>(line[i]->size()) : SQL_NULL_DATA;
            SQLBindParameter(st, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR,
                             line[i] ? line[i]->size() : 0, 0, line[i] ? (SQLPOINTER)line[i]->data() : nullptr, 0,
                             &inds[i]);
        }
        SQLExecDirect(st, (SQLCHAR*)"echo", SQL_NTS);
        // Must come before inds goes away at the end of this turn; the next line then binds
        // afresh.
        SQLFreeStmt(st, SQL_RESET_PARAMS);
    }
    SQLFreeStmt(st, SQL_DROP);
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
    return 0;
}

} // namespace

// SQLMoreResults: the result sets after "more" lines, in order, then
// SQL_NO_DATA_FOUND with the cursor closed; a statement run again starts
// at the first.
void checkMoreResults()
{
    // Three result sets: one column with one row, two columns with two rows, and, after the last
    // "more", one with no columns. A col line may give the name alone.
    control({"col\ta\t4\t10\t0\t0", "row\t1", "more", "col\tb\t12\t5\t0\t1", "col\tc",
             "row\tx\ty", "row\tz", "more"});
    Conn c = connect();
    // The second turn runs the same statement after the sets have been used up, and must begin at
    // the first set again.
    for (int run = 0; run < 2; ++run) {
        CHECK(exec(c, "select") == SQL_SUCCESS);
        SQLSMALLINT ncol = 0;
        CHECK(SQLNumResultCols(c.st, &ncol) == SQL_SUCCESS && ncol == 1);
        CHECK(SQLMoreResults(c.st) == SQL_SUCCESS);
        CHECK(SQLNumResultCols(c.st, &ncol) == SQL_SUCCESS && ncol == 2);
        SQLLEN ind;
        SQLRETURN rc;
        CHECK(SQLFetch(c.st) == SQL_SUCCESS);
        CHECK(getText(c, 2, &ind, &rc) == "y");
        // Moves on although the row "z" hasn't been fetched: unread rows of a set are dropped.
        CHECK(SQLMoreResults(c.st) == SQL_SUCCESS);
        CHECK(SQLNumResultCols(c.st, &ncol) == SQL_SUCCESS && ncol == 0);
        CHECK(SQLMoreResults(c.st) == SQL_NO_DATA_FOUND);
        // No cursor is left, so this is an error and not just the end of the data; asking for more
        // results again stays SQL_NO_DATA_FOUND.
        CHECK(SQLFetch(c.st) == SQL_ERROR);
        CHECK(SQLMoreResults(c.st) == SQL_NO_DATA_FOUND);
    }
    control({"col\ta", "row\t1", "fail SQLMoreResults 1 S1000 no more today"});
    CHECK(exec(c, "select") == SQL_SUCCESS);
    CHECK(SQLMoreResults(c.st) == SQL_ERROR);
    CHECK(hasDiag(diags(c.env, c.dbc, c.st), "S1000", "no more today"));
    CHECK(contains(lastCall("SQLMoreResults"), "hstmt "));
    disconnect(c);
}

// Exit status 0 means that all checks passed, 1 that some failed, and 2 that the run couldn't
// start. Echo mode returns its own status before any temporary folder is made.
int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--echo") == 0)
        return echo(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: faultprobe DRIVER.so | faultprobe --echo CONNSTR\n");
        return 2;
    }
    // Makes the path absolute, since it goes into the connection string and odbcinst.ini and must
    // hold wherever those are read. realpath allocates the result, hence the free below.
    char* real = realpath(argv[1], nullptr);
    if (real == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    g_driver = real;
    std::free(real);
    // A writable array, because mkdtemp puts the chosen name in place of the X's.
    char tmpl[] = "/tmp/faultprobe.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    g_dir = tmpl;
    g_ctl = g_dir + "/fault.ctl";
    g_log = g_dir + "/fault.log";
    // Defines the driver name that the FaultDSN entry in odbc.ini refers to.
    writeFile(g_dir + "/odbcinst.ini", "[Fault]\nDriver=" + g_driver + "\n");
    writeFile(g_dir + "/odbc.ini", "[FaultDSN]\nDriver=Fault\nCONTROL=" + g_dir + "/dsn.ctl\n");
    // Before the first ODBC call: the driver manager reads these once.
    setenv("ODBCSYSINI", g_dir.c_str(), 1);
    setenv("ODBCINI", (g_dir + "/odbc.ini").c_str(), 1);
    // An inherited value could point the driver manager to another driver list than the one in the
    // private folder.
    unsetenv("ODBCINSTINI");
    setenv("FAULT_LOG", g_log.c_str(), 1);

    // The order matters in one place: checkHandleIds reads what the checks before it left in the
    // log.
    checkConnectAndFunctions();
    checkParameters();
    checkParameterDescriptions();
    checkParamArrays();
    checkResults();
    checkBoundColumns();
    checkInjection();
    checkInfoAndOptions();
    checkInfoCutLength();
    checkCatalog();
    checkTransactions();
    checkDsn();
    checkHandleIds();
    checkMoreResults();

    // rmdir removes only an empty folder, so each file made during the run has to go first. A
    // check that writes a new file there must add it to this list.
    for (const char* f : {"/fault.ctl", "/fault.log", "/dsn.ctl", "/odbcinst.ini", "/odbc.ini"})
        unlink((g_dir + f).c_str());
    rmdir(g_dir.c_str());
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
