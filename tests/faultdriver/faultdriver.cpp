// faultodbc: a fault-injecting ODBC 2 driver for the tests.
//
// The driver manager loads it like any other driver. It has no data of its
// own: result sets, failures and information answers come from a control
// file named by the CONTROL attribute of the connection, and every call is
// written to the log file named by the environment variable FAULT_LOG, one
// Tcl list per line. See README.md beside this file for both formats.
//
// Only ODBC 2 entry points are exported, so the driver manager treats the
// driver as an ODBC 2 driver. Nothing here calls an exported SQL* function:
// inside a process that has loaded the driver manager such a call could bind
// to the driver manager's function of the same name.

#pragma GCC visibility push(default)
#include <sql.h>
#include <sqlext.h>
#pragma GCC visibility pop

#include "fault_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using fault::ColDef;
using fault::Control;
using fault::Injection;
using fault::LogLine;
using fault::Record;
using fault::Row;
using fault::Value;

// ---------------------------------------------------------------- handles

struct DiagQueue {
    // Records in the order they were pushed. They stay here after SQLError has read them, until
    // the next call on the same handle clears the queue.
    std::vector<Record> recs;
    // Index of the record the next SQLError call returns; the queue is exhausted once it equals
    // recs.size(). It has to be reset together with recs, or records pushed later would be
    // skipped.
    size_t next = 0;
    void clear() { recs.clear(); next = 0; }
    void push(const Record& r) { recs.push_back(r); }
    // Shorthand for the driver's own errors and warnings, which carry the native code 0.
    void push(const char* state, const char* msg) { recs.push_back(Record{state, 0, msg}); }
};

// Declared ahead because the handle structures point at each other: an environment lists its
// connections, and a connection lists its statements.
struct Dbc;
struct Stmt;

// What an SQLHENV points to. It has no control file of its own, so a call made on an environment
// alone can't have a failure injected.
struct Env {
    std::string id;
    DiagQueue diags;
    // Connections allocated and not yet freed. SQLFreeEnv refuses to run while this set has
    // entries, so the env pointer of a connection stays valid.
    std::set<Dbc*> dbcs;
};

// What an SQLHDBC points to. The control belongs to the connection and its statements read it
// through their dbc pointer, so a change of the file affects all of them at once.
struct Dbc {
    std::string id;
    Env* env = nullptr;
    DiagQueue diags;
    // Empty until a connect call finds a control file; while it is empty, enter injects nothing
    // and ctl keeps its defaults. It survives SQLDisconnect.
    std::string controlPath;
    bool loaded = false;         // control read at least once
    // Kept so that reload can tell a changed file from an unchanged one by comparing the whole
    // text.
    std::string content;         // content last read
    Control ctl;
    std::map<std::string, long> counts;   // calls per function since the control was loaded
    bool connected = false;
    // Numeric options as set by the application. Statement options set on the connection are
    // stored here too, and SQLAllocStmt copies them into each new statement.
    std::map<int, unsigned long> numOpts;
    std::map<int, std::string> textOpts;
    // Set when a statement runs the control's results with autocommit off. SQLTransact, switching
    // autocommit on and SQLDisconnect clear it; with `refusedisconnect` it makes SQLDisconnect
    // fail.
    bool txnOpen = false;
    // Statements owned by this connection. freeStmt removes a statement from here and from
    // g_stmts, and SQLDisconnect frees whatever is left.
    std::set<Stmt*> stmts;
};

// One SQLBindParameter call, stored as given. rgbValue and pcbValue point into the application's
// memory and are read again at each execution, so the values used are those present then, not
// those at bind time.
struct Param {
    SQLUSMALLINT ipar = 0;
    SQLSMALLINT fParamType = 0;
    SQLSMALLINT fCType = 0;
    SQLSMALLINT fSqlType = 0;
    SQLULEN cbColDef = 0;
    SQLSMALLINT ibScale = 0;
    SQLPOINTER rgbValue = nullptr;
    SQLLEN cbValueMax = 0;
    SQLLEN* pcbValue = nullptr;
};

// One SQLBindCol call. The pointers belong to the application; SQLFetch writes through them for
// each row, so they must stay valid until the column is unbound or bound anew.
struct Binding {
    SQLSMALLINT fCType = 0;
    SQLPOINTER rgbValue = nullptr;
    SQLLEN cbValueMax = 0;
    SQLLEN* pcbValue = nullptr;
};

// What an SQLHSTMT points to. Prepared text, parameters, column bindings and options outlive a
// result set; closeCursor resets only the part that describes the open result.
struct Stmt {
    std::string id;
    Dbc* dbc = nullptr;
    DiagQueue diags;
    // Keyed by parameter number, so the log lists the parameters in ascending order, in whatever
    // order they were bound.
    std::map<int, Param> params;
    std::map<int, Binding> bindings;   // result columns bound with SQLBindCol
    // True while a result set with at least one column is open. A statement that yields no columns
    // leaves it false and can be followed at once by another execution.
    bool cursor = false;
    // Copies of the control's columns and rows. A control file that changes while the application
    // is fetching therefore doesn't alter the open result.
    std::vector<ColDef> cols;
    std::vector<Row> rows;
    size_t pos = 0;              // rows fetched so far; the current row is pos - 1
    bool pastEnd = false;
    // For each column of the current row, the number of bytes SQLGetData has already delivered.
    // SQLFetch sizes it anew for every row.
    std::vector<size_t> gdOffset;
    // For each column, whether the value has been delivered completely; a further SQLGetData on it
    // then returns SQL_NO_DATA_FOUND.
    std::vector<bool> gdDone;
    bool prepared = false;
    std::string preparedText;
    // Options set on this statement or inherited from the connection. Pointers passed as options,
    // such as the parameter status array, are stored here as numbers and cast back when used.
    std::map<int, unsigned long> opts;
    SQLULEN paramSets = 1;       // SQLParamOptions: sets of parameter values per execution
    SQLULEN* pirow = nullptr;    // where the number of the set being run goes
    SQLULEN setsRun = 1;         // sets the last execution ran
    size_t nextResult = 0;       // the control's further result set that SQLMoreResults opens next
    bool moreResults = false;    // the statement ran the control's results
};

// The statement option through which the driver manager passes an ODBC 3
// application's parameter status array (SQL_ATTR_PARAM_STATUS_PTR).
const int paramStatusOption = 20;

// The live handles of each kind. A handle from the application is looked up here before it is
// dereferenced, so every allocation must insert into the matching set and every free must erase
// from it.
std::set<Env*> g_envs;
std::set<Dbc*> g_dbcs;
std::set<Stmt*> g_stmts;
// Counters behind the names "env1", "dbc1" and "stmt1" in the log. They only go up, so two handles
// never share a name in the log of one process, even when the allocator hands out the same address
// again.
unsigned long g_envSeq = 0;
unsigned long g_dbcSeq = 0;
unsigned long g_stmtSeq = 0;

// Turns an application handle into an Env, or nullptr when it isn't a live one. Only the pointer's
// value is compared, so a null, freed or foreign handle is rejected without reading the memory
// behind it. dbcOf and stmtOf work the same way.
Env* envOf(SQLHENV h)
{
    auto* e = static_cast<Env*>(h);
    return g_envs.count(e) != 0 ? e : nullptr;
}

Dbc* dbcOf(SQLHDBC h)
{
    auto* d = static_cast<Dbc*>(h);
    return g_dbcs.count(d) != 0 ? d : nullptr;
}

Stmt* stmtOf(SQLHSTMT h)
{
    auto* s = static_cast<Stmt*>(h);
    return g_stmts.count(s) != 0 ? s : nullptr;
}

// Ends a call made with a bad handle: logs whether it was null or unknown and returns
// SQL_INVALID_HANDLE. No diagnostic is stored, as there is no valid handle to hold it, and the
// call isn't counted for injections.
SQLRETURN invalid(LogLine& L, const char* key, const void* h)
{
    L.raw(key, h == nullptr ? "NULL" : "INVALID");
    return L.done(SQL_INVALID_HANDLE);
}

// Queues a record and returns SQL_ERROR, so that a caller can report, log and return in one
// expression: `return L.done(error(...))`.
SQLRETURN error(DiagQueue& q, const char* state, const char* msg)
{
    q.push(state, msg);
    return SQL_ERROR;
}

// Takes the statement out of both sets before deleting it, so that stmtOf rejects the handle from
// then on. The caller must not touch s afterwards, its diagnostic queue included.
void freeStmt(Stmt* s)
{
    s->dbc->stmts.erase(s);
    g_stmts.erase(s);
    delete s;
}

// ---------------------------------------------------------------- control

void reload(Dbc* d)
{
    // Without a control file the connection runs on the defaults of Control: no columns, no rows,
    // a row count of 0 and no injections.
    if (d->controlPath.empty())
        return;
    // The file is read at every counted call, so a test can change the driver's behaviour between
    // two calls on an open connection.
    std::string content = fault::readFile(d->controlPath);
    // Unchanged text must not be loaded again, since loading resets the call counts. Rewriting the
    // file with the same content therefore doesn't restart the counting; `loaded` forces the first
    // load even when the content is empty.
    if (d->loaded && content == d->content)
        return;
    d->loaded = true;
    d->content = content;
    d->ctl = fault::parseControl(content);
    // Call numbers in injections are relative to the control just loaded: after a change, the next
    // SQLFetch is call 1 again.
    d->counts.clear();
    // Directives that couldn't be parsed go to the log, where a test can see them; the rest of the
    // control still takes effect.
    if (!d->ctl.errors.empty()) {
        std::string list;
        for (const auto& e : d->ctl.errors) {
            if (!list.empty())
                list += ' ';
            // Each message is quoted as an element here, and raw() quotes the joined list again as
            // one value, so a reader takes the list apart with two levels of `lindex`.
            list += fault::tclElem(e);
        }
        // This line doesn't stand for an ODBC call, so it is written with writeLog and has no "rc"
        // at its end, unlike the lines that done() writes.
        LogLine L("FaultControl");
        L.text("path", d->controlPath).raw("errors", list);
        fault::writeLog(L.str());
    }
}

// What the control says about one call.
struct Gate {
    // The outcome of enter for one call. With preempt set, the entry point returns rc before it
    // changes any state; otherwise it does its work and passes its own result through finish,
    // which applies the warning.
    bool preempt = false;        // return rc at once, doing nothing else
    SQLRETURN rc = SQL_SUCCESS;
    bool warn = false;
    // Held back until the call has succeeded, so that these records come after any the call itself
    // queues.
    std::vector<Record> warnRecords;
};

// Common start of every entry point except SQLError: clears the diagnostics
// of the handle called, re-reads the control and counts the call.
Gate enter(Dbc* d, const char* func, DiagQueue& q)
{
    // Done before the early return below, so that diagnostics of the previous call disappear even
    // on a connection without a control file.
    q.clear();
    Gate g;
    // d is null when SQLTransact is called with an environment only.
    if (d == nullptr || d->controlPath.empty())
        return g;
    // Must come before the count: a reload clears the counts, and the current call has to be
    // number 1 under the new control.
    reload(d);
    // Counts calls per function over the whole connection, not per statement. Calls that are
    // rejected later, for instance for a bad argument, count as well, because the checks run after
    // enter.
    long n = ++d->counts[func];
    for (const auto& inj : d->ctl.injections) {
        // n == 0 matches every call. With n == 2, the first call after the load passes, the second
        // is hit, and the third passes again.
        if (inj.func != func || (inj.n != 0 && inj.n != n))
            continue;
        switch (inj.kind) {
        // All records of the injection are queued, so the application can read several diagnostics
        // with successive SQLError calls.
        case Injection::Fail:
            for (const auto& r : inj.records)
                q.push(r);
            g.preempt = true;
            g.rc = SQL_ERROR;
            break;
        // Returns the bare code and queues nothing; an SQLError that follows finds an empty queue
        // and returns SQL_NO_DATA_FOUND.
        case Injection::Rc:
            g.preempt = true;
            g.rc = inj.rc;
            break;
        // The call isn't preempted: it does its normal work, and finish turns a success into
        // SQL_SUCCESS_WITH_INFO.
        case Injection::Warn:
            g.warn = true;
            g.warnRecords = inj.records;
            break;
        }
        // Leaves the loop, so the first matching injection wins. An entry for every call that
        // stands before an entry for call 3 of the same function hides the latter.
        break;
    }
    return g;
}

SQLRETURN finish(const Gate& g, DiagQueue& q, SQLRETURN rc)
{
    // Only a successful call can carry the injected warning. An error or SQL_NO_DATA_FOUND goes
    // through unchanged, and the warning records are dropped.
    if (g.warn && (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)) {
        for (const auto& r : g.warnRecords)
            q.push(r);
        return SQL_SUCCESS_WITH_INFO;
    }
    return rc;
}

const Control& controlOf(const Dbc* d)
{
    // The control as last loaded. Entry points call this after enter, which has already brought it
    // up to date; the reference shows new content after the next reload, so it shouldn't be kept
    // beyond the call.
    return d->ctl;
}

// ---------------------------------------------------------------- helpers

// Copies t into a buffer of max bytes, terminator included. Returns true
// when the text had to be cut (a null buffer cuts nothing).
bool copyOut(const std::string& t, void* buf, long max)
{
    // A null buffer means the caller only wants the length, so nothing counts as cut and no
    // truncation warning follows.
    if (buf == nullptr)
        return false;
    // No room even for the terminator: nothing is written, and any non-empty text counts as cut.
    // The check also keeps max - 1 below from becoming negative and turning into a huge size_t.
    if (max <= 0)
        return !t.empty();
    // One byte is reserved for the terminator. "FaultDB" (7 bytes) with max 8 fits whole; with max
    // 5 it is copied as "Faul" plus the terminator, and the result is true.
    size_t n = t.size() < static_cast<size_t>(max - 1) ? t.size() : static_cast<size_t>(max - 1);
    std::memcpy(buf, t.data(), n);
    static_cast<char*>(buf)[n] = '\0';
    return n < t.size();
}

// Renders a bound value for the log and for the `failvalue` search: the word NULL, the word DAE
// for data supplied at execution, or "=" followed by the value. The "=" keeps a string that reads
// NULL apart from a real SQL NULL.
std::string paramValue(const Param& p)
{
    if (p.rgbValue == nullptr)
        return "NULL";
    // Without an indicator the value is taken as null-terminated, as ODBC defines it for character
    // data.
    SQLLEN ind = p.pcbValue != nullptr ? *p.pcbValue : SQL_NTS;
    if (ind == SQL_NULL_DATA)
        return "NULL";
    // The data-at-execution macros of ODBC encode a length as a value at or below
    // SQL_LEN_DATA_AT_EXEC_OFFSET, so one comparison covers them all. The buffer then holds no
    // value to read.
    if (ind == SQL_DATA_AT_EXEC || ind <= SQL_LEN_DATA_AT_EXEC_OFFSET)
        return "DAE";
    const char* b = static_cast<const char*>(p.rgbValue);
    auto bytes = [&](size_t n) { return "=" + std::string(b, n); };
    // Integers pass through long double and are cast back; the integer types used below have at
    // most 32 bits and survive that exactly. Floating values get 17 significant digits, so the
    // double 0.1 appears as =0.10000000000000001.
    auto num = [](long double v, bool integral) {
        char buf[64];
        if (integral)
            std::snprintf(buf, sizeof buf, "=%lld", static_cast<long long>(v));
        else
            std::snprintf(buf, sizeof buf, "=%.17Lg", v);
        return std::string(buf);
    };
    switch (p.fCType) {
    case SQL_C_CHAR:
    case SQL_C_DEFAULT:
        // A non-negative indicator is a byte count, and the bytes may include zero bytes.
        if (ind >= 0)
            return bytes(static_cast<size_t>(ind));
        // For a null-terminated value the search for the end stops at cbValueMax when that is
        // given, so a buffer filled to the brim without a terminator isn't read past its end.
        return bytes(p.cbValueMax > 0 ? strnlen(b, static_cast<size_t>(p.cbValueMax)) : std::strlen(b));
    case SQL_C_LONG:
    // The numbers are fetched with memcpy because the application's buffer needn't be aligned for
    // the type.
    case SQL_C_SLONG: { SQLINTEGER v; std::memcpy(&v, b, sizeof v); return num(v, true); }
    case SQL_C_ULONG: { SQLUINTEGER v; std::memcpy(&v, b, sizeof v); return num(v, true); }
    case SQL_C_SHORT:
    case SQL_C_SSHORT: { SQLSMALLINT v; std::memcpy(&v, b, sizeof v); return num(v, true); }
    case SQL_C_USHORT: { SQLUSMALLINT v; std::memcpy(&v, b, sizeof v); return num(v, true); }
    case SQL_C_TINYINT:
    case SQL_C_STINYINT: { signed char v; std::memcpy(&v, b, sizeof v); return num(v, true); }
    case SQL_C_UTINYINT:
    case SQL_C_BIT: { unsigned char v; std::memcpy(&v, b, sizeof v); return num(v, true); }
    case SQL_C_DOUBLE: { double v; std::memcpy(&v, b, sizeof v); return num(v, false); }
    case SQL_C_FLOAT: { float v; std::memcpy(&v, b, sizeof v); return num(v, false); }
    default:
        // Other C types, such as binary data and date structures, are logged as their raw bytes.
        if (ind >= 0)
            return bytes(static_cast<size_t>(ind));
        // No byte count is known here, so the whole buffer is shown; with a cbValueMax of 0 the
        // result is a bare "=".
        return bytes(p.cbValueMax > 0 ? static_cast<size_t>(p.cbValueMax) : 0);
    }
}

std::string indicator(const SQLLEN* p)
{
    // The number the indicator holds now, which can be a length or a negative ODBC code; NULL here
    // means that no indicator was bound.
    return p == nullptr ? std::string("NULL") : std::to_string(*p);
}

// The bound parameters as a Tcl list of {number value indicator}.
std::string paramsList(const Stmt* s)
{
    // A parameter 1 holding abc without an indicator gives an item of three elements: 1, =abc and
    // NULL. Value and indicator are quoted first, and the item is then quoted as a whole to become
    // one element of the outer list.
    std::string out;
    for (const auto& kv : s->params) {
        const Param& p = kv.second;
        std::string item = std::to_string(p.ipar) + ' ' + fault::tclElem(paramValue(p)) + ' ' +
                           fault::tclElem(indicator(p.pcbValue));
        if (!out.empty())
            out += ' ';
        out += fault::tclElem(item);
    }
    return out;
}

// The bound parameters of parameter set i (from 0) of a column-wise
// array, as paramsList gives those of one set.
std::string paramsListAt(const Stmt* s, SQLULEN i)
{
    std::string out;
    for (const auto& kv : s->params) {
        // Works on a copy, since the pointers are moved below and the stored binding must keep
        // pointing at set 0.
        Param p = kv.second;
        // Column-wise arrays hold the values of one parameter side by side, cbValueMax bytes
        // apart. For a character parameter with cbValueMax 10, set 2 starts at byte 20.
        if (p.rgbValue != nullptr)
            p.rgbValue = static_cast<char*>(p.rgbValue) + i * static_cast<SQLULEN>(p.cbValueMax);
        // The indicators form an array of their own with one SQLLEN per set, so the step is i
        // elements and not bytes.
        if (p.pcbValue != nullptr)
            p.pcbValue += i;
        std::string item = std::to_string(p.ipar) + ' ' + fault::tclElem(paramValue(p)) + ' ' +
                           fault::tclElem(indicator(p.pcbValue));
        if (!out.empty())
            out += ' ';
        out += fault::tclElem(item);
    }
    return out;
}

// Every parameter set of an execution with more than one, for the log.
std::string paramSetsList(const Stmt* s)
{
    // One list element per set, each in the form paramsList produces. This reads the application's
    // arrays for all paramSets sets, so they must be that long by the time of the execution.
    std::string out;
    for (SQLULEN i = 0; i < s->paramSets; ++i) {
        if (!out.empty())
            out += ' ';
        out += fault::tclElem(paramsListAt(s, i));
    }
    return out;
}

void closeCursor(Stmt* s)
{
    // Forgets the open result and the position in it. The prepared text, parameters, bindings and
    // options stay, so the statement can be executed again. It is harmless when no result is open.
    s->cursor = false;
    // After a close there is nothing left to step to, so SQLMoreResults returns SQL_NO_DATA_FOUND.
    // Callers that open a result with successors must set the flag after openResult, which comes
    // through here.
    s->moreResults = false;
    s->cols.clear();
    s->rows.clear();
    s->pos = 0;
    s->pastEnd = false;
    s->gdOffset.clear();
    s->gdDone.clear();
}

void openResult(Stmt* s, const std::vector<ColDef>& cols, const std::vector<Row>& rows)
{
    // Clears s->cols and s->rows first, so the arguments must not refer to the statement's own
    // vectors. The callers pass the control's vectors or local ones.
    closeCursor(s);
    s->cols = cols;
    s->rows = rows;
    // Makes each row as wide as the column list: missing values become SQL NULL and surplus ones
    // are dropped. getData relies on this when it indexes a row with a checked column number.
    for (auto& r : s->rows)
        r.resize(cols.size());
    // An empty column list stands for a statement without a result set, such as an update, and
    // leaves no cursor to close.
    s->cursor = !cols.empty();
}

unsigned long autocommit(const Dbc* d)
{
    // ODBC connections start in autocommit mode, so a value that was never set counts as on.
    auto it = d->numOpts.find(SQL_AUTOCOMMIT);
    return it == d->numOpts.end() ? SQL_AUTOCOMMIT_ON : it->second;
}

// Runs the parameter sets of an execution (one, or SQLParamOptions'
// count) before its statement: the first set holding a value of a
// `failvalue` line fails the execution there with that record. The
// number of the set being run goes to pirow; statuses, where the
// application gave an array, as `paramstatus` says (README).
SQLRETURN runParamSets(Stmt* s)
{
    const Control& c = controlOf(s->dbc);
    // Stays null when the application gave no array or the control says "none"; the writes below
    // are skipped then.
    SQLUSMALLINT* status = nullptr;
    auto opt = s->opts.find(paramStatusOption);
    // The array must have room for paramSets entries, as up to that many are written.
    if (c.paramstatus != "none" && opt != s->opts.end())
        status = reinterpret_cast<SQLUSMALLINT*>(opt->second);
    // Ends up as the number of sets that went through. If the third set fails it stays at 2, and
    // SQLRowCount multiplies by it.
    s->setsRun = 0;
    for (SQLULEN i = 0; i < s->paramSets; ++i) {
        // The number is counted from 1 and written before the set is examined, so after a failure
        // it names the failing set.
        if (s->pirow != nullptr)
            *s->pirow = i + 1;
        const Record* failed = nullptr;
        // The sets are only rendered when there is something to look for, which keeps ordinary
        // executions from reading the buffers a second time here.
        if (!c.failvalues.empty()) {
            std::string set = paramsListAt(s, i);
            for (const auto& fv : c.failvalues) {
                // The wanted text is put in the same form paramValue and tclElem give a bound
                // value, so the comparison is between two rendered strings. Numbers can be matched
                // this way too: 42 is looked for as =42.
                std::string value = fault::tclElem("=" + fv.first);
                // In an item the value stands between the parameter number and the indicator. The
                // spaces on both sides demand the whole value, so `bad` matches =bad but not
                // =badly.
                if (set.find(' ' + value + ' ') != std::string::npos) {
                    // The first `failvalue` line that matches decides the record, in the order of
                    // the control file.
                    failed = &fv.second;
                    break;
                }
            }
        }
        if (failed != nullptr) {
            s->diags.push(*failed);
            // With "whole" the driver behaves like one that can't tell which set failed; otherwise
            // it reports set by set.
            bool whole = c.paramstatus == "whole";
            // With 4 sets and a failure in the third, "each" leaves success, success, error,
            // unused, the first two having been written by earlier rounds. With "whole" all 4
            // entries become SQL_PARAM_DIAG_UNAVAILABLE.
            for (SQLULEN j = whole ? 0 : i; status != nullptr && j < s->paramSets; ++j)
                status[j] = whole ? SQL_PARAM_DIAG_UNAVAILABLE
                                  : (j == i ? SQL_PARAM_ERROR : SQL_PARAM_UNUSED);
            // The count is taken back to 0, in line with the statuses, so the application gets no
            // hint of the failing set.
            if (whole && s->pirow != nullptr)
                *s->pirow = 0;
            return SQL_ERROR;
        }
        if (status != nullptr)
            status[i] = SQL_PARAM_SUCCESS;
        s->setsRun = i + 1;
    }
    return SQL_SUCCESS;
}

// Runs a statement text: the control's result set, or the state report.
SQLRETURN runStatement(Stmt* s, const std::string& text)
{
    // Handled before the cursor check, so that a test can ask about a statement whose cursor is
    // still open. The answer replaces that result set, and neither the transaction flag nor the
    // further results of the control come into play.
    if (text == "@state") {
        ColDef c1{"cursor", SQL_INTEGER, 10, 0, 0};
        ColDef c2{"params", SQL_INTEGER, 10, 0, 0};
        // Has to be built before openResult, which resets the cursor flag being reported.
        Row r{std::string(s->cursor ? "1" : "0"), std::to_string(s->params.size())};
        openResult(s, {c1, c2}, {r});
        return SQL_SUCCESS;
    }
    // Reports how many result columns are bound, including bindings beyond the last column of a
    // result.
    if (text == "@bound") {
        ColDef c1{"bound", SQL_INTEGER, 10, 0, 0};
        Row r{std::to_string(s->bindings.size())};
        openResult(s, {c1}, {r});
        return SQL_SUCCESS;
    }
    // As in ODBC, an open cursor must be closed before the statement runs again; the old result
    // stays open and readable.
    if (s->cursor)
        return error(s->diags, "24000", "Invalid cursor state");
    const Control& c = controlOf(s->dbc);
    // The text of the statement plays no part: any statement other than the two reports gets the
    // control's first result set.
    openResult(s, c.cols, c.rows);
    // Set after openResult, which clears it. It allows SQLMoreResults to go on to the control's
    // further result sets, starting with the first of them.
    s->moreResults = true;
    s->nextResult = 0;
    // With autocommit off, every statement that gets here opens a transaction, whether or not it
    // returns rows.
    if (autocommit(s->dbc) == SQL_AUTOCOMMIT_OFF)
        s->dbc->txnOpen = true;
    return SQL_SUCCESS;
}

SQLRETURN catalogResult(Stmt* s)
{
    // Catalog functions answer from the same columns and rows as statements, whatever their
    // arguments. In contrast to runStatement, no further result sets are offered and no
    // transaction is opened.
    if (s->cursor)
        return error(s->diags, "24000", "Invalid cursor state");
    const Control& c = controlOf(s->dbc);
    openResult(s, c.cols, c.rows);
    return SQL_SUCCESS;
}

// Reads 1 to maxDigits decimal digits at p; returns the number of digits.
int readDigits(const char*& p, int maxDigits, long& out)
{
    // Advances p past the digits it takes. With no digit at p it returns 0, sets out to 0 and
    // leaves p where it was, so callers test for 0 to find a missing number.
    int n = 0;
    out = 0;
    while (n < maxDigits && *p >= '0' && *p <= '9') {
        out = out * 10 + (*p - '0');
        ++p;
        ++n;
    }
    return n;
}

// "YYYY-MM-DD[ HH:MM:SS[.fraction]]" or "HH:MM:SS[.fraction]".
bool parseTimestamp(const std::string& v, TIMESTAMP_STRUCT& ts)
{
    // Fields the text doesn't mention stay 0: a bare time has a zero date, and a bare date means
    // midnight.
    std::memset(&ts, 0, sizeof ts);
    const char* p = v.c_str();
    long a, b, c;
    // The first number is a year or an hour; the character after it decides which, further down.
    if (readDigits(p, 4, a) == 0)
        return false;
    // Parses ":MM:SS[.fraction]" after an hour that has already been read. It moves the same p as
    // the code around it.
    auto parseTime = [&](long h) {
        long m, s;
        // The || chain stops at the first mismatch, so once p has stepped over the end of the text
        // it isn't read again.
        if (*p++ != ':' || readDigits(p, 2, m) == 0 || *p++ != ':' || readDigits(p, 2, s) == 0)
            return false;
        // Seconds up to 61 are accepted, the range ODBC allows for leap seconds.
        if (h > 23 || m > 59 || s > 61)
            return false;
        ts.hour = static_cast<SQLUSMALLINT>(h);
        ts.minute = static_cast<SQLUSMALLINT>(m);
        ts.second = static_cast<SQLUSMALLINT>(s);
        if (*p == '.') {
            ++p;
            long frac = 0;
            // At most nine digits are taken, which is nanosecond precision and keeps the number
            // within a 32-bit long as well.
            int digits = readDigits(p, 9, frac);
            if (digits == 0)
                return false;
            while (*p >= '0' && *p <= '9')   // beyond nanoseconds: dropped
                ++p;
            // Scales to nanoseconds, the unit of the fraction field: ".25" is read as 25 with 2
            // digits and multiplied by ten seven times, giving 250000000.
            for (int i = digits; i < 9; ++i)
                frac *= 10;
            ts.fraction = static_cast<SQLUINTEGER>(frac);
        }
        return true;
    };
    // A colon after the first number means a bare time, so "12:30:05" takes 12 as the hour. Up to
    // four digits may have been read, but parseTime rejects an hour above 23.
    if (*p == ':') {
        if (!parseTime(a))
            return false;
    } else {
        if (*p++ != '-' || readDigits(p, 2, b) == 0 || *p++ != '-' || readDigits(p, 2, c) == 0)
            return false;
        // A plain range check; the day is held against 31 for every month.
        if (b < 1 || b > 12 || c < 1 || c > 31)
            return false;
        ts.year = static_cast<SQLSMALLINT>(a);
        ts.month = static_cast<SQLUSMALLINT>(b);
        ts.day = static_cast<SQLUSMALLINT>(c);
        // Both the blank of the ODBC form and the T of ISO 8601 may separate date and time.
        if (*p == ' ' || *p == 'T') {
            ++p;
            long h;
            if (readDigits(p, 2, h) == 0 || !parseTime(h))
                return false;
        }
    }
    // Anything left over, such as a time zone or trailing blanks, makes the whole text invalid.
    return *p == '\0';
}

// ---------------------------------------------------------------- information

using fault::InfoAnswer;

// These build table entries. The kind matters as much as the value, because SQLGetInfo writes
// exactly 2 bytes for U16 and 4 for U32, and a wrong width would overrun or only half fill the
// application's variable.
InfoAnswer u16(unsigned long v) { return InfoAnswer{InfoAnswer::U16, v, std::string()}; }
InfoAnswer u32(unsigned long v) { return InfoAnswer{InfoAnswer::U32, v, std::string()}; }
InfoAnswer txt(const char* t) { return InfoAnswer{InfoAnswer::Text, 0, t}; }

// Defaults for the ODBC 2 information types, with their widths.
const std::map<int, InfoAnswer>& defaultInfo()
{
    // Built once, on the first call. A control's info entry takes precedence over an entry here,
    // so a test only has to state the answers it wants to differ.
    static const std::map<int, InfoAnswer> table = {
        {SQL_ACTIVE_CONNECTIONS, u16(0)},
        {SQL_ACTIVE_STATEMENTS, u16(0)},
        {SQL_DATA_SOURCE_NAME, txt("")},
        {SQL_DRIVER_NAME, txt("faultodbc.so")},
        {SQL_DRIVER_VER, txt("01.00.0000")},
        {SQL_FETCH_DIRECTION, u32(SQL_FD_FETCH_NEXT)},
        {SQL_ODBC_API_CONFORMANCE, u16(SQL_OAC_LEVEL1)},
        {SQL_ODBC_VER, txt("02.50.0000")},
        {SQL_ROW_UPDATES, txt("N")},
        {SQL_ODBC_SAG_CLI_CONFORMANCE, u16(SQL_OSCC_COMPLIANT)},
        {SQL_SERVER_NAME, txt("fault")},
        {SQL_SEARCH_PATTERN_ESCAPE, txt("\\")},
        {SQL_ODBC_SQL_CONFORMANCE, u16(SQL_OSC_CORE)},
        {SQL_DATABASE_NAME, txt("")},
        {SQL_DBMS_NAME, txt("FaultDB")},
        {SQL_DBMS_VER, txt("01.00.0000")},
        {SQL_ACCESSIBLE_TABLES, txt("Y")},
        {SQL_ACCESSIBLE_PROCEDURES, txt("Y")},
        {SQL_PROCEDURES, txt("Y")},
        {SQL_CONCAT_NULL_BEHAVIOR, u16(SQL_CB_NULL)},
        {SQL_CURSOR_COMMIT_BEHAVIOR, u16(SQL_CB_PRESERVE)},
        {SQL_CURSOR_ROLLBACK_BEHAVIOR, u16(SQL_CB_PRESERVE)},
        {SQL_DATA_SOURCE_READ_ONLY, txt("N")},
        {SQL_DEFAULT_TXN_ISOLATION, u32(SQL_TXN_READ_COMMITTED)},
        {SQL_EXPRESSIONS_IN_ORDERBY, txt("Y")},
        {SQL_IDENTIFIER_CASE, u16(SQL_IC_MIXED)},
        {SQL_IDENTIFIER_QUOTE_CHAR, txt("\"")},
        {SQL_MAX_COLUMN_NAME_LEN, u16(0)},
        {SQL_MAX_CURSOR_NAME_LEN, u16(0)},
        {SQL_MAX_OWNER_NAME_LEN, u16(0)},
        {SQL_MAX_PROCEDURE_NAME_LEN, u16(0)},
        {SQL_MAX_QUALIFIER_NAME_LEN, u16(0)},
        {SQL_MAX_TABLE_NAME_LEN, u16(0)},
        {SQL_MULT_RESULT_SETS, txt("N")},
        {SQL_MULTIPLE_ACTIVE_TXN, txt("Y")},
        {SQL_OUTER_JOINS, txt("N")},
        {SQL_OWNER_TERM, txt("owner")},
        {SQL_PROCEDURE_TERM, txt("procedure")},
        {SQL_QUALIFIER_NAME_SEPARATOR, txt(".")},
        {SQL_QUALIFIER_TERM, txt("qualifier")},
        {SQL_SCROLL_CONCURRENCY, u32(SQL_SCCO_READ_ONLY)},
        {SQL_SCROLL_OPTIONS, u32(SQL_SO_FORWARD_ONLY)},
        {SQL_TABLE_TERM, txt("table")},
        {SQL_TXN_CAPABLE, u16(SQL_TC_ALL)},
        {SQL_USER_NAME, txt("")},
        {SQL_CONVERT_FUNCTIONS, u32(0)},
        {SQL_NUMERIC_FUNCTIONS, u32(0)},
        {SQL_STRING_FUNCTIONS, u32(0)},
        {SQL_SYSTEM_FUNCTIONS, u32(0)},
        {SQL_TIMEDATE_FUNCTIONS, u32(0)},
        {SQL_CONVERT_BIGINT, u32(0)},
        {SQL_CONVERT_BINARY, u32(0)},
        {SQL_CONVERT_BIT, u32(0)},
        {SQL_CONVERT_CHAR, u32(0)},
        {SQL_CONVERT_DATE, u32(0)},
        {SQL_CONVERT_DECIMAL, u32(0)},
        {SQL_CONVERT_DOUBLE, u32(0)},
        {SQL_CONVERT_FLOAT, u32(0)},
        {SQL_CONVERT_INTEGER, u32(0)},
        {SQL_CONVERT_LONGVARCHAR, u32(0)},
        {SQL_CONVERT_NUMERIC, u32(0)},
        {SQL_CONVERT_REAL, u32(0)},
        {SQL_CONVERT_SMALLINT, u32(0)},
        {SQL_CONVERT_TIME, u32(0)},
        {SQL_CONVERT_TIMESTAMP, u32(0)},
        {SQL_CONVERT_TINYINT, u32(0)},
        {SQL_CONVERT_VARBINARY, u32(0)},
        {SQL_CONVERT_VARCHAR, u32(0)},
        {SQL_CONVERT_LONGVARBINARY, u32(0)},
        {SQL_TXN_ISOLATION_OPTION, u32(SQL_TXN_READ_COMMITTED)},
        {SQL_ODBC_SQL_OPT_IEF, txt("N")},
        {SQL_CORRELATION_NAME, u16(SQL_CN_ANY)},
        {SQL_NON_NULLABLE_COLUMNS, u16(SQL_NNC_NON_NULL)},
        {SQL_DRIVER_ODBC_VER, txt("02.50")},
        {SQL_LOCK_TYPES, u32(0)},
        {SQL_POS_OPERATIONS, u32(0)},
        {SQL_POSITIONED_STATEMENTS, u32(0)},
        {SQL_GETDATA_EXTENSIONS, u32(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER)},
        {SQL_BOOKMARK_PERSISTENCE, u32(0)},
        {SQL_STATIC_SENSITIVITY, u32(0)},
        {SQL_FILE_USAGE, u16(SQL_FILE_NOT_SUPPORTED)},
        {SQL_NULL_COLLATION, u16(SQL_NC_HIGH)},
        {SQL_ALTER_TABLE, u32(0)},
        {SQL_COLUMN_ALIAS, txt("Y")},
        {SQL_GROUP_BY, u16(SQL_GB_GROUP_BY_EQUALS_SELECT)},
        {SQL_KEYWORDS, txt("")},
        {SQL_ORDER_BY_COLUMNS_IN_SELECT, txt("N")},
        {SQL_OWNER_USAGE, u32(0)},
        {SQL_QUALIFIER_USAGE, u32(0)},
        {SQL_QUOTED_IDENTIFIER_CASE, u16(SQL_IC_SENSITIVE)},
        {SQL_SPECIAL_CHARACTERS, txt("")},
        {SQL_SUBQUERIES, u32(0)},
        {SQL_UNION, u32(0)},
        {SQL_MAX_COLUMNS_IN_GROUP_BY, u16(0)},
        {SQL_MAX_COLUMNS_IN_INDEX, u16(0)},
        {SQL_MAX_COLUMNS_IN_ORDER_BY, u16(0)},
        {SQL_MAX_COLUMNS_IN_SELECT, u16(0)},
        {SQL_MAX_COLUMNS_IN_TABLE, u16(0)},
        {SQL_MAX_INDEX_SIZE, u32(0)},
        {SQL_MAX_ROW_SIZE_INCLUDES_LONG, txt("N")},
        {SQL_MAX_ROW_SIZE, u32(0)},
        {SQL_MAX_STATEMENT_LEN, u32(0)},
        {SQL_MAX_TABLES_IN_SELECT, u16(0)},
        {SQL_MAX_USER_NAME_LEN, u16(0)},
        {SQL_MAX_CHAR_LITERAL_LEN, u32(0)},
        {SQL_TIMEDATE_ADD_INTERVALS, u32(0)},
        {SQL_TIMEDATE_DIFF_INTERVALS, u32(0)},
        {SQL_NEED_LONG_DATA_LEN, txt("N")},
        {SQL_MAX_BINARY_LITERAL_LEN, u32(0)},
        {SQL_LIKE_ESCAPE_CLAUSE, txt("N")},
        {SQL_QUALIFIER_LOCATION, u16(SQL_QL_START)},
    };
    return table;
}

bool isTextOption(int opt)
{
    // For these options vParam is a pointer to a string, not a number; treating any other option
    // as text would dereference its numeric value.
    return opt == SQL_OPT_TRACEFILE || opt == SQL_TRANSLATE_DLL || opt == SQL_CURRENT_QUALIFIER;
}

bool isStmtOption(int opt)
{
    // The contiguous range of ODBC 2 statement options. paramStatusOption lies outside it, so that
    // option is neither inherited from a connection nor given a default.
    return opt >= SQL_QUERY_TIMEOUT && opt <= SQL_ROW_NUMBER;
}

unsigned long defaultStmtOption(int opt)
{
    // Values reported for options never set on the statement or inherited by it; 0 stands for no
    // limit or for off with most of the others.
    switch (opt) {
    case SQL_CONCURRENCY: return SQL_CONCUR_READ_ONLY;
    case SQL_ROWSET_SIZE: return 1;
    case SQL_RETRIEVE_DATA: return SQL_RD_ON;
    default: return 0;
    }
}

bool supported(const Dbc* d, int api)
{
    // An identifier the driver doesn't list is unsupported. The control can take a listed one away
    // by name, which changes the answer of SQLGetFunctions but doesn't stop the function from
    // working when called.
    for (const auto& f : fault::functions())
        if (f.api == api)
            return d->ctl.unsupported.count(f.name) == 0;
    return false;
}

// The connection's control: from the connection string, else the DSN.
void setControl(Dbc* d, const std::string& connStr)
{
    // CONTROL in the connection string wins. The data source is only consulted when that attribute
    // is absent, and if neither names a file the path already set stays in force.
    std::optional<std::string> path = fault::connAttr(connStr, "CONTROL");
    if (!path) {
        if (auto dsn = fault::connAttr(connStr, "DSN"))
            path = fault::dsnControl(*dsn);
    }
    // A new path forces a reload even if both files have the same text, so the call counts start
    // afresh. Reconnecting with the same path keeps them.
    if (path && *path != d->controlPath) {
        d->controlPath = *path;
        d->loaded = false;
    }
}

} // namespace

// ================================================================ environment

SQLRETURN SQL_API SQLAllocEnv(SQLHENV* phenv)
{
    LogLine L("SQLAllocEnv");
    // There is no handle to attach a diagnostic to yet, so the failure is reported by the return
    // code alone.
    if (phenv == nullptr) {
        L.nul("phenv");
        return L.done(SQL_ERROR);
    }
    auto* e = new Env;
    e->id = "env" + std::to_string(++g_envSeq);
    // From here on envOf accepts the handle. The object is owned by the driver until SQLFreeEnv
    // deletes it.
    g_envs.insert(e);
    *phenv = e;
    L.raw("phenv", e->id);
    return L.done(SQL_SUCCESS);
}

// Neither this function nor the two allocation functions for environments and connections goes
// through enter, so an injection can't reach them.
SQLRETURN SQL_API SQLFreeEnv(SQLHENV henv)
{
    LogLine L("SQLFreeEnv");
    Env* e = envOf(henv);
    if (e == nullptr)
        return invalid(L, "henv", henv);
    L.raw("henv", e->id);
    e->diags.clear();
    // Connections hold a pointer to their environment, so they have to be freed first.
    if (!e->dbcs.empty())
        return L.done(error(e->diags, "S1010", "Function sequence error"));
    g_envs.erase(e);
    delete e;
    return L.done(SQL_SUCCESS);
}

// A new connection has no control file until it is connected; the first call that can be made to
// fail is therefore the connect itself.
SQLRETURN SQL_API SQLAllocConnect(SQLHENV henv, SQLHDBC* phdbc)
{
    LogLine L("SQLAllocConnect");
    Env* e = envOf(henv);
    if (e == nullptr)
        return invalid(L, "henv", henv);
    L.raw("henv", e->id);
    e->diags.clear();
    if (phdbc == nullptr) {
        L.nul("phdbc");
        return L.done(error(e->diags, "S1009", "Invalid argument value"));
    }
    auto* d = new Dbc;
    d->id = "dbc" + std::to_string(++g_dbcSeq);
    d->env = e;
    // Registered twice: in the environment, which must not be freed before the connection, and in
    // the global set that validates handles.
    e->dbcs.insert(d);
    g_dbcs.insert(d);
    *phdbc = d;
    L.raw("phdbc", d->id);
    return L.done(SQL_SUCCESS);
}

// ================================================================ connection

SQLRETURN SQL_API SQLConnect(SQLHDBC hdbc, SQLCHAR* szDSN, SQLSMALLINT cbDSN, SQLCHAR* szUID,
                             SQLSMALLINT cbUID, SQLCHAR* szAuthStr, SQLSMALLINT cbAuthStr)
{
    // The arguments are logged before anything is decided, so a call that an injection cuts short
    // still shows in the log with all it was given.
    LogLine L("SQLConnect");
    Dbc* d = dbcOf(hdbc);
    if (d == nullptr)
        return invalid(L, "hdbc", hdbc);
    L.raw("hdbc", d->id)
        .arg("szDSN", szDSN, cbDSN).num("cbDSN", cbDSN)
        .arg("szUID", szUID, cbUID).num("cbUID", cbUID)
        .arg("szAuthStr", szAuthStr, cbAuthStr).num("cbAuthStr", cbAuthStr);
    // The control has to be found before enter, so that it can make this very call fail. On a
    // connection already open the path is left alone, since the call is going to be refused and
    // must not change the running control.
    if (!d->connected && szDSN != nullptr) {
        if (auto path = fault::dsnControl(fault::argText(szDSN, cbDSN))) {
            if (*path != d->controlPath) {
                d->controlPath = *path;
                // Makes enter load the new file and start its counts at zero.
                d->loaded = false;
            }
        }
    }
    Gate g = enter(d, "SQLConnect", d->diags);
    if (g.preempt)
        return L.done(g.rc);
    // Checked after enter, so a refused second connect still counts as a call.
    if (d->connected)
        return L.done(error(d->diags, "08002", "Connection in use"));
    d->connected = true;
    return L.done(finish(g, d->diags, SQL_SUCCESS));
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn,
                                   SQLSMALLINT cbConnStrIn, SQLCHAR* szConnStrOut,
                                   SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                   SQLUSMALLINT fDriverCompletion)
{
    // Works like SQLConnect, except that the control may also be named directly in the connection
    // string. The window handle and the completion mode are only logged; no dialog is ever shown.
    LogLine L("SQLDriverConnect");
    Dbc* d = dbcOf(hdbc);
    if (d == nullptr)
        return invalid(L, "hdbc", hdbc);
    L.raw("hdbc", d->id)
        .raw("hwnd", hwnd == nullptr ? "NULL" : "set")
        .arg("szConnStrIn", szConnStrIn, cbConnStrIn).num("cbConnStrIn", cbConnStrIn)
        .num("cbConnStrOutMax", cbConnStrOutMax)
        .num("fDriverCompletion", fDriverCompletion);
    std::string in = fault::argText(szConnStrIn, cbConnStrIn);
    // Comes before enter for the same reason as in SQLConnect: the control must be known before
    // this call is counted and checked.
    if (!d->connected)
        setControl(d, in);
    Gate g = enter(d, "SQLDriverConnect", d->diags);
    if (g.preempt)
        return L.done(g.rc);
    if (d->connected)
        return L.done(error(d->diags, "08002", "Connection in use"));
    SQLRETURN rc = SQL_SUCCESS;
    // The completed connection string is simply the input. A buffer too small for it gives a
    // warning, and the connection is opened all the same.
    if (copyOut(in, szConnStrOut, cbConnStrOutMax)) {
        d->diags.push("01004", "Data truncated");
        rc = SQL_SUCCESS_WITH_INFO;
    }
    // The full length is reported even when the text was cut, which tells the application how
    // large a buffer it needs.
    if (pcbConnStrOut != nullptr)
        *pcbConnStrOut = static_cast<SQLSMALLINT>(in.size());
    d->connected = true;
    return L.done(finish(g, d->diags, rc));
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC hdbc)
{
    LogLine L("SQLDisconnect");
    Dbc* d = dbcOf(hdbc);
    if (d == nullptr)
        return invalid(L, "hdbc", hdbc);
    L.raw("hdbc", d->id);
    // A preempted disconnect changes nothing: the connection stays open and its statements stay
    // usable.
    Gate g = enter(d, "SQLDisconnect", d->diags);
    if (g.preempt)
        return L.done(g.rc);
    if (!d->connected)
        return L.done(error(d->diags, "08003", "Connection not open"));
    // Imitates a driver that won't disconnect in the middle of a transaction. The application has
    // to call SQLTransact or switch autocommit on before it can try again.
    if (d->ctl.refusedisconnect && d->txnOpen)
        return L.done(error(d->diags, "25000", "Invalid transaction state"));
    // freeStmt erases from this very set, so the loop takes the first element anew each time; an
    // iterator kept across the call would be invalid.
    while (!d->stmts.empty())
        freeStmt(*d->stmts.begin());
    // Options, control path and call counts are left as they are, so a later connect on the same
    // handle continues with them.
    d->connected = false;
    d->txnOpen = false;
    return L.done(finish(g, d->diags, SQL_SUCCESS));
}

SQLRETURN SQL_API SQLFreeConnect(SQLHDBC hdbc)
{
    LogLine L("SQLFreeConnect");
    Dbc* d = dbcOf(hdbc);
    if (d == nullptr)
        return invalid(L, "hdbc", hdbc);
    L.raw("hdbc", d->id);
    Gate g = enter(d, "SQLFreeConnect", d->diags);
    if (g.preempt)
        return L.done(g.rc);
    // An open connection must be disconnected first, which is the order ODBC prescribes.
    if (d->connected)
        return L.done(error(d->diags, "S1010", "Function sequence error"));
    // Statements need an open connection and SQLDisconnect frees them, so normally none is left
    // here.
    while (!d->stmts.empty())
        freeStmt(*d->stmts.begin());
    d->env->dbcs.erase(d);
    g_dbcs.erase(d);
    delete d;
    // The diagnostic queue went away with d, so finish can't be used and an injected warning has
    // no effect on this function. An injected failure does, as it returns before the delete.
    return L.done(SQL_SUCCESS);
}

// Ends a transaction on one connection or, when only the environment is given, on all of its
// connections. Commit and rollback do the same here: they clear the transaction flag and leave
// cursors and rows alone.
SQLRETURN SQL_API SQLTransact(SQLHENV henv, SQLHDBC hdbc, SQLUSMALLINT fType)
{
    LogLine L("SQLTransact");
    Env* e = henv != nullptr ? envOf(henv) : nullptr;
    Dbc* d = hdbc != nullptr ? dbcOf(hdbc) : nullptr;
    // A connection handle that is given but unknown is an error of its own; the call doesn't fall
    // back to the environment.
    if (hdbc != nullptr && d == nullptr)
        return invalid(L, "hdbc", hdbc);
    if (d == nullptr && e == nullptr)
        return invalid(L, "henv", henv);
    L.raw("henv", e != nullptr ? e->id : std::string("NULL"))
        .raw("hdbc", d != nullptr ? d->id : std::string("NULL"))
        .num("fType", fType);
    // Diagnostics go to the handle the call acts on, which is where the application asks for them
    // with SQLError.
    DiagQueue& q = d != nullptr ? d->diags : e->diags;
    // With an environment only, d is null: enter then clears the queue but counts and injects
    // nothing.
    Gate g = enter(d, "SQLTransact", q);
    if (g.preempt)
        return L.done(g.rc);
    if (fType != SQL_COMMIT && fType != SQL_ROLLBACK)
        return L.done(error(q, "S1012", "Invalid transaction operation code"));
    if (d != nullptr) {
        if (!d->connected)
            return L.done(error(q, "08003", "Connection not open"));
        d->txnOpen = false;
    } else {
        // Connections that aren't open are included; their flag is already false.
        for (Dbc* x : e->dbcs)
            x->txnOpen = false;
    }
    return L.done(finish(g, q, SQL_SUCCESS));
}

SQLRETURN SQL_API SQLGetFunctions(SQLHDBC hdbc, SQLUSMALLINT fFunction, SQLUSMALLINT* pfExists)
{
    LogLine L("SQLGetFunctions");
    Dbc* d = dbcOf(hdbc);
    if (d == nullptr)
        return invalid(L, "hdbc", hdbc);
    L.raw("hdbc", d->id).num("fFunction", fFunction);
    Gate g = enter(d, "SQLGetFunctions", d->diags);
    if (g.preempt)
        return L.done(g.rc);
    if (pfExists == nullptr)
        return L.done(error(d->diags, "S1009", "Invalid argument value"));
    // The ODBC 2 form fills an array of 100 flags indexed by function identifier, so the
    // application must supply that many elements. Functions with identifiers from 100 up only show
    // in the bitmap form or when asked for one by one.
    if (fFunction == SQL_API_ALL_FUNCTIONS) {
        for (int i = 0; i < 100; ++i)
            pfExists[i] = supported(d, i) ? SQL_TRUE : SQL_FALSE;
    } else if (fFunction == SQL_API_ODBC3_ALL_FUNCTIONS) {
        // The ODBC 3 form is a bitmap of 16-bit words; all words are cleared first because only
        // the bits of supported functions are set below.
        std::memset(pfExists, 0, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * sizeof(SQLUSMALLINT));
        for (const auto& f : fault::functions())
            if (supported(d, f.api))
                pfExists[f.api >> 4] |= static_cast<SQLUSMALLINT>(1 << (f.api & 0xF));
    } else {
        *pfExists = supported(d, fFunction) ? SQL_TRUE : SQL_FALSE;
    }
    return L.done(finish(g, d->diags, SQL_SUCCESS));
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                             SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue)
{
    LogLine L("SQLGetInfo");
    Dbc* d = dbcOf(hdbc);
    if (d == nullptr)
        return invalid(L, "hdbc", hdbc);
    L.raw("hdbc", d->id).num("fInfoType", fInfoType).num("cbInfoValueMax", cbInfoValueMax);
    Gate g = enter(d, "SQLGetInfo", d->diags);
    if (g.preempt)
        return L.done(g.rc);

    InfoAnswer a;
    // The order of precedence is the control, then the table of defaults, then a guess for types
    // neither knows. The guess goes by the buffer: one of fewer than 5 bytes suggests a number, a
    // larger one a string.
    auto over = d->ctl.info.find(fInfoType);
    auto def = defaultInfo().find(fInfoType);
    if (over != d->ctl.info.end())
        a = over->second;
    else if (def != defaultInfo().end())
        a = def->second;
    else if (cbInfoValueMax < 5)
        a = u32(0);
    else
        a = txt("");

    SQLRETURN rc = SQL_SUCCESS;
    if (a.kind == InfoAnswer::Text) {
        // A negative size only matters for text; for numbers the buffer length is not checked
        // here.
        if (cbInfoValueMax < 0)
            return L.done(error(d->diags, "S1090", "Invalid string or buffer length"));
        bool cut = copyOut(a.text, rgbInfoValue, cbInfoValueMax);
        if (cut) {
            d->diags.push("01004", "Data truncated");
            rc = SQL_SUCCESS_WITH_INFO;
        }
        if (pcbInfoValue != nullptr) {
            // With `infocutlength` a cut text reports the bytes written rather than the full
            // length. "FaultDB" in a 5-byte buffer then gives 4 instead of 7. With a size of 0
            // nothing was written, and the full length is reported.
            bool written = cut && d->ctl.infocutlength && cbInfoValueMax > 0;
            *pcbInfoValue = static_cast<SQLSMALLINT>(written ? cbInfoValueMax - 1 : a.text.size());
        }
    } else {
        // The number of bytes written follows from the kind of the answer, since ODBC gives
        // numeric types a fixed width that the application relies on.
        size_t width = a.kind == InfoAnswer::U16 ? 2 : 4;
        // An unlisted type asked with a buffer smaller than 4 bytes gets
        // only as many zero bytes as the buffer holds.
        if (over == d->ctl.info.end() && def == defaultInfo().end() && cbInfoValueMax > 0 &&
            cbInfoValueMax < 4)
            width = static_cast<size_t>(cbInfoValueMax);
        if (rgbInfoValue != nullptr) {
            if (width == 2) {
                SQLUSMALLINT v = static_cast<SQLUSMALLINT>(a.num);
                std::memcpy(rgbInfoValue, &v, 2);
            } else if (width == 4) {
                SQLUINTEGER v = static_cast<SQLUINTEGER>(a.num);
                std::memcpy(rgbInfoValue, &v, 4);
            } else {
                // Reached only with a width of 1 or 3, which only the narrowed answer for an
                // unlisted type can have; its value is 0 anyway.
                std::memset(rgbInfoValue, 0, width);
            }
        }
        if (pcbInfoValue != nullptr)
            *pcbInfoValue = static_cast<SQLSMALLINT>(width);
    }
    return L.done(finish(g, d->diags, rc));
}

SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLPOINTER pvParam)
{
    LogLine L("SQLGetConnectOption");
    Dbc* d = dbcOf(hdbc);
    if (d == nullptr)
        return invalid(L, "hdbc", hdbc);
    L.raw("hdbc", d->id).num("fOption", fOption);
    Gate g = enter(d, "SQLGetConnectOption", d->diags);
    if (g.preempt)
        return L.done(g.rc);

    // A value in the control hides what the application set, so a test can make the driver report
    // something other than what it was told.
    auto over = d->ctl.connopt.find(fOption);
    SQLRETURN rc = SQL_SUCCESS;
    if (isTextOption(fOption)) {
        std::string v;
        if (over != d->ctl.connopt.end())
            v = over->second;
        else if (d->textOpts.count(fOption) != 0)
            v = d->textOpts[fOption];
        if (pvParam == nullptr)
            return L.done(error(d->diags, "S1009", "Invalid argument value"));
        // This ODBC 2 call passes no buffer size; the application is bound to supply
        // SQL_MAX_OPTION_STRING_LENGTH bytes, and the text is cut to that.
        if (copyOut(v, pvParam, SQL_MAX_OPTION_STRING_LENGTH)) {
            d->diags.push("01004", "Data truncated");
            rc = SQL_SUCCESS_WITH_INFO;
        }
    } else {
        unsigned long v = 0;
        if (over != d->ctl.connopt.end()) {
            // Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal, so "0x10" is
            // 16 and "010" is 8. Text that isn't a number gives 0.
            v = std::strtoul(over->second.c_str(), nullptr, 0);
        } else if (d->numOpts.count(fOption) != 0) {
            // This also returns a statement option that was set on the connection; one that was
            // never set there falls through to the range check and is refused.
            v = d->numOpts[fOption];
        } else if (fOption == SQL_AUTOCOMMIT) {
            v = SQL_AUTOCOMMIT_ON;
        } else if (fOption == SQL_ACCESS_MODE) {
            v = SQL_MODE_READ_WRITE;
        } else if (fOption < SQL_ACCESS_MODE || fOption > SQL_PACKET_SIZE) {
            // Options inside the connection range that were never set and have no default of their
            // own are reported as 0.
            return L.done(error(d->diags, "S1092", "Option type out of range"));
        }
        if (pvParam == nullptr)
            return L.done(error(d->diags, "S1009", "Invalid argument value"));
        // ODBC 2 numeric options are 32 bits wide. Copying the whole unsigned long would write 8
        // bytes on a 64-bit Linux and overrun the application's variable.
        SQLUINTEGER v32 = static_cast<SQLUINTEGER>(v);
        std::memcpy(pvParam, &v32, sizeof v32);
    }
    return L.done(finish(g, d->diags, rc));
}

SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLULEN vParam)
{
    LogLine L("SQLSetConnectOption");
    Dbc* d = dbcOf(hdbc);
    if (d == nullptr)
        return invalid(L, "hdbc", hdbc);
    L.raw("hdbc", d->id).num("fOption", fOption);
    // One argument carries either a number or a string pointer. The cast is made for every option,
    // but the pointer is only followed when isTextOption holds.
    const auto* text = reinterpret_cast<const unsigned char*>(vParam);
    if (isTextOption(fOption))
        L.arg("vParam", text, SQL_NTS);
    else
        L.num("vParam", static_cast<long long>(vParam));
    Gate g = enter(d, "SQLSetConnectOption", d->diags);
    if (g.preempt)
        return L.done(g.rc);
    if (isTextOption(fOption)) {
        // The string is copied, so the application may reuse its buffer after the call.
        d->textOpts[fOption] = fault::argText(text, SQL_NTS);
    } else if (fOption >= SQL_ACCESS_MODE && fOption <= SQL_PACKET_SIZE) {
        // Only the switch to on ends a transaction; switching off just lets the next statement
        // open one.
        if (fOption == SQL_AUTOCOMMIT && vParam == SQL_AUTOCOMMIT_ON)
            d->txnOpen = false;      // switching autocommit on commits
        d->numOpts[fOption] = static_cast<unsigned long>(vParam);
    } else if (isStmtOption(fOption)) {
        // Statements that exist already aren't changed; SQLAllocStmt copies these values when a
        // statement is created.
        d->numOpts[fOption] = static_cast<unsigned long>(vParam);   // default for new statements
    } else {
        return L.done(error(d->diags, "S1092", "Option type out of range"));
    }
    return L.done(finish(g, d->diags, SQL_SUCCESS));
}

SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn,
                               SQLCHAR* szSqlStr, SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr)
{
    LogLine L("SQLNativeSql");
    Dbc* d = dbcOf(hdbc);
    if (d == nullptr)
        return invalid(L, "hdbc", hdbc);
    L.raw("hdbc", d->id)
        .arg("szSqlStrIn", szSqlStrIn, cbSqlStrIn).num("cbSqlStrIn", cbSqlStrIn)
        .num("cbSqlStrMax", cbSqlStrMax);
    Gate g = enter(d, "SQLNativeSql", d->diags);
    if (g.preempt)
        return L.done(g.rc);
    if (!d->connected)
        return L.done(error(d->diags, "08003", "Connection not open"));
    if (szSqlStrIn == nullptr)
        return L.done(error(d->diags, "S1009", "Invalid argument value"));
    // The translation consists of putting the control's prefix before the statement, so a test can
    // see that the text has passed through the driver. Without a prefix the text comes back
    // unchanged.
    std::string out = d->ctl.nativePrefix.value_or(std::string()) + fault::argText(szSqlStrIn, cbSqlStrIn);
    SQLRETURN rc = SQL_SUCCESS;
    if (copyOut(out, szSqlStr, cbSqlStrMax)) {
        d->diags.push("01004", "Data truncated");
        rc = SQL_SUCCESS_WITH_INFO;
    }
    // The length before cutting, prefix included, so that an application can call again with a
    // large enough buffer.
    if (pcbSqlStr != nullptr)
        *pcbSqlStr = static_cast<SQLINTEGER>(out.size());
    return L.done(finish(g, d->diags, rc));
}

// ================================================================ diagnostics

SQLRETURN SQL_API SQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* szSqlState,
                           SQLINTEGER* pfNativeError, SQLCHAR* szErrorMsg,
                           SQLSMALLINT cbErrorMsgMax, SQLSMALLINT* pcbErrorMsg)
{
    // Deliberately outside enter: that would clear the very records being asked for, and reading
    // diagnostics would count as a call.
    LogLine L("SQLError");
    DiagQueue* q = nullptr;
    Env* e = envOf(henv);
    Dbc* d = dbcOf(hdbc);
    Stmt* s = stmtOf(hstmt);
    L.raw("henv", e != nullptr ? e->id : std::string(henv == nullptr ? "NULL" : "INVALID"))
        .raw("hdbc", d != nullptr ? d->id : std::string(hdbc == nullptr ? "NULL" : "INVALID"))
        .raw("hstmt", s != nullptr ? s->id : std::string(hstmt == nullptr ? "NULL" : "INVALID"))
        .num("cbErrorMsgMax", cbErrorMsgMax);
    // Only the most specific handle that isn't null is consulted. An unknown statement handle
    // gives SQL_INVALID_HANDLE even when the connection handle beside it is good.
    if (hstmt != nullptr)
        q = s != nullptr ? &s->diags : nullptr;
    else if (hdbc != nullptr)
        q = d != nullptr ? &d->diags : nullptr;
    else if (henv != nullptr)
        q = e != nullptr ? &e->diags : nullptr;
    if (q == nullptr)
        return L.done(SQL_INVALID_HANDLE);
    if (q->next >= q->recs.size())
        return L.done(SQL_NO_DATA_FOUND);
    // Each record is returned once. The position moves on even if the message is cut below, so a
    // second call yields the next record and not the rest of this one.
    const Record& r = q->recs[q->next++];
    if (szSqlState != nullptr) {
        // The buffer takes five characters and a terminator. Clearing all six bytes first
        // terminates the text and pads a state shorter than five.
        std::memset(szSqlState, 0, 6);
        std::memcpy(szSqlState, r.state.data(), r.state.size() < 5 ? r.state.size() : 5);
    }
    if (pfNativeError != nullptr)
        *pfNativeError = static_cast<SQLINTEGER>(r.native);
    SQLRETURN rc = copyOut(r.msg, szErrorMsg, cbErrorMsgMax) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    if (pcbErrorMsg != nullptr)
        *pcbErrorMsg = static_cast<SQLSMALLINT>(r.msg.size());
    // The state is logged in full; the message text isn't logged.
    L.text("szSqlState", r.state);
    return L.done(rc);
}

// ================================================================ statements

SQLRETURN SQL_API SQLAllocStmt(SQLHDBC hdbc, SQLHSTMT* phstmt)
{
    LogLine L("SQLAllocStmt");
    Dbc* d = dbcOf(hdbc);
    if (d == nullptr)
        return invalid(L, "hdbc", hdbc);
    L.raw("hdbc", d->id);
    Gate g = enter(d, "SQLAllocStmt", d->diags);
    // On an injected failure the output handle is set to null, so that the application can't go on
    // with a stale value.
    if (g.preempt) {
        if (phstmt != nullptr)
            *phstmt = SQL_NULL_HSTMT;
        L.nul("phstmt");
        return L.done(g.rc);
    }
    if (phstmt == nullptr) {
        L.nul("phstmt");
        return L.done(error(d->diags, "S1009", "Invalid argument value"));
    }
    // A statement is only created on an open connection, so disconnecting can dispose of all of
    // them.
    if (!d->connected) {
        L.nul("phstmt");
        return L.done(error(d->diags, "08003", "Connection not open"));
    }
    auto* s = new Stmt;
    s->id = "stmt" + std::to_string(++g_stmtSeq);
    s->dbc = d;
    // A snapshot of the statement options set on the connection so far. A later change there
    // doesn't reach this statement, and numOpts also holds connection options, which are filtered
    // out.
    for (const auto& kv : d->numOpts)
        if (isStmtOption(kv.first))
            s->opts[kv.first] = kv.second;
    // freeStmt undoes both insertions; one without the other would leave either a handle that
    // stmtOf rejects or a dangling entry in the connection.
    d->stmts.insert(s);
    g_stmts.insert(s);
    *phstmt = s;
    L.raw("phstmt", s->id);
    return L.done(finish(g, d->diags, SQL_SUCCESS));
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT fOption)
{
    LogLine L("SQLFreeStmt");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    L.raw("hstmt", s->id).num("fOption", fOption);
    // An injected failure leaves the statement as it was, so a drop that fails keeps the handle
    // valid.
    Gate g = enter(s->dbc, "SQLFreeStmt", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    switch (fOption) {
    // Succeeds even without an open cursor, as ODBC specifies for this option.
    case SQL_CLOSE:
        closeCursor(s);
        break;
    case SQL_DROP:
        freeStmt(s);
        // The statement and its queue are gone, so finish is bypassed and an injected warning is
        // lost for a drop.
        return L.done(SQL_SUCCESS);
    case SQL_UNBIND:
        s->bindings.clear();
        break;
    // Forgets the bindings only; the number of sets given to SQLParamOptions stays in force.
    case SQL_RESET_PARAMS:
        s->params.clear();
        break;
    default:
        return L.done(error(s->diags, "S1092", "Option type out of range"));
    }
    return L.done(finish(g, s->diags, SQL_SUCCESS));
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType,
                                   SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef,
                                   SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                                   SQLLEN* pcbValue)
{
    LogLine L("SQLBindParameter");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    // Filled before the log line is built, because paramValue needs a complete binding to render
    // the value.
    Param p;
    p.ipar = ipar;
    p.fParamType = fParamType;
    p.fCType = fCType;
    p.fSqlType = fSqlType;
    p.cbColDef = cbColDef;
    p.ibScale = ibScale;
    p.rgbValue = rgbValue;
    p.cbValueMax = cbValueMax;
    p.pcbValue = pcbValue;
    // rgbValue is logged as the buffer stands at bind time. The execution logs it again, so the
    // log shows whether the application changed it in between.
    L.raw("hstmt", s->id).num("ipar", ipar).num("fParamType", fParamType).num("fCType", fCType)
        .num("fSqlType", fSqlType).num("cbColDef", static_cast<long long>(cbColDef))
        .num("ibScale", ibScale).raw("rgbValue", paramValue(p)).num("cbValueMax", cbValueMax)
        .raw("pcbValue", indicator(pcbValue));
    Gate g = enter(s->dbc, "SQLBindParameter", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    if (ipar < 1)
        return L.done(error(s->diags, "S1093", "Invalid parameter number"));
    // Binding the same number again replaces the earlier binding.
    s->params[ipar] = p;
    return L.done(finish(g, s->diags, SQL_SUCCESS));
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT hstmt, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr)
{
    LogLine L("SQLPrepare");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    L.raw("hstmt", s->id).arg("szSqlStr", szSqlStr, cbSqlStr).num("cbSqlStr", cbSqlStr);
    Gate g = enter(s->dbc, "SQLPrepare", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    if (szSqlStr == nullptr)
        return L.done(error(s->diags, "S1009", "Invalid argument value"));
    // The cursor must be closed first, and the text prepared earlier stays in place when the call
    // is refused.
    if (s->cursor)
        return L.done(error(s->diags, "24000", "Invalid cursor state"));
    // The text is copied and stored unexamined; whatever it says, SQLExecute gets the control's
    // result, except for the two report texts of runStatement.
    s->prepared = true;
    s->preparedText = fault::argText(szSqlStr, cbSqlStr);
    return L.done(finish(g, s->diags, SQL_SUCCESS));
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT hstmt)
{
    LogLine L("SQLExecute");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    L.raw("hstmt", s->id);
    // Logged so that each execution shows its statement without a search for the matching
    // SQLPrepare.
    if (s->prepared)
        L.text("szSqlStr", s->preparedText);
    else
        L.nul("szSqlStr");
    // The parameters are rendered before enter, so the log holds the values sent even if the call
    // is made to fail. The cursor flag shows whether the application had closed the previous
    // result.
    L.raw("params", paramsList(s)).num("cursor", s->cursor ? 1 : 0);
    if (s->paramSets > 1)
        L.raw("paramsets", paramSetsList(s));
    Gate g = enter(s->dbc, "SQLExecute", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    if (!s->prepared)
        return L.done(error(s->diags, "S1010", "Function sequence error"));
    // The sets run before the statement. A set that fails ends the call here, with its record
    // already queued, no result set opened and no transaction started.
    if (runParamSets(s) != SQL_SUCCESS)
        return L.done(SQL_ERROR);
    // runStatement supplies the final code; finish adds the injected warning only if that code is
    // a success.
    return L.done(finish(g, s->diags, runStatement(s, s->preparedText)));
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT hstmt, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr)
{
    LogLine L("SQLExecDirect");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    L.raw("hstmt", s->id).arg("szSqlStr", szSqlStr, cbSqlStr).num("cbSqlStr", cbSqlStr)
        .raw("params", paramsList(s)).num("cursor", s->cursor ? 1 : 0);
    if (s->paramSets > 1)
        L.raw("paramsets", paramSetsList(s));
    Gate g = enter(s->dbc, "SQLExecDirect", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    if (szSqlStr == nullptr)
        return L.done(error(s->diags, "S1009", "Invalid argument value"));
    // Direct execution discards an earlier prepare, so a later SQLExecute gets S1010 until
    // SQLPrepare is called again.
    s->prepared = false;
    if (runParamSets(s) != SQL_SUCCESS)
        return L.done(SQL_ERROR);
    return L.done(finish(g, s->diags, runStatement(s, fault::argText(szSqlStr, cbSqlStr))));
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar)
{
    LogLine L("SQLNumParams");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    L.raw("hstmt", s->id);
    Gate g = enter(s->dbc, "SQLNumParams", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    if (!s->prepared)
        return L.done(error(s->diags, "S1010", "Function sequence error"));
    SQLSMALLINT n = 0;
    bool quoted = false;
    // Counts question marks outside single quotes. A doubled quote inside a literal toggles the
    // flag twice and so changes nothing: `'it''s ?', ?` counts 1. Comments and double-quoted names
    // aren't recognised.
    for (char c : s->preparedText) {
        if (c == '\'')
            quoted = !quoted;
        else if (c == '?' && !quoted)
            ++n;
    }
    // The control can report a count that doesn't fit the text, to test how an application copes
    // with it.
    if (s->dbc->ctl.numparams)
        n = static_cast<SQLSMALLINT>(*s->dbc->ctl.numparams);
    if (pcpar != nullptr)
        *pcpar = n;
    L.num("pcpar", n);
    return L.done(finish(g, s->diags, SQL_SUCCESS));
}

// The control's next result set (the lines after a "more"), until there is
// none: then SQL_NO_DATA_FOUND, with the cursor closed.
SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt)
{
    LogLine L("SQLMoreResults");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    L.raw("hstmt", s->id);
    Gate g = enter(s->dbc, "SQLMoreResults", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    const Control& c = controlOf(s->dbc);
    // No further result: closeCursor also clears moreResults, so repeated calls keep answering the
    // same way until the statement is executed again. Results of catalog functions and of the two
    // reports never have a successor.
    if (!s->moreResults || s->nextResult >= c.more.size()) {
        closeCursor(s);
        return L.done(SQL_NO_DATA_FOUND);
    }
    // The control's list holds the results after the first one. With two entries, the first call
    // opens entry 0, the second opens entry 1, and the third returns SQL_NO_DATA_FOUND.
    size_t next = s->nextResult + 1;
    openResult(s, c.more[next - 1].cols, c.more[next - 1].rows);
    // Restores the flag that openResult has just cleared; without it the chain would end after one
    // step.
    s->moreResults = true;
    s->nextResult = next;
    return L.done(finish(g, s->diags, SQL_SUCCESS));
}

SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT* pfSqlType,
                                   SQLULEN* pcbParamDef, SQLSMALLINT* pibScale,
                                   SQLSMALLINT* pfNullable)
{
    LogLine L("SQLDescribeParam");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    L.raw("hstmt", s->id).num("ipar", ipar);
    Gate g = enter(s->dbc, "SQLDescribeParam", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    if (!s->prepared)
        return L.done(error(s->diags, "S1010", "Function sequence error"));
    // Only the lower bound is checked: a number beyond the markers in the text gets the default
    // description.
    if (ipar < 1)
        return L.done(error(s->diags, "S1093", "Invalid parameter number"));
    ColDef d;   // a marker without a paramtype line: VARCHAR(255), nullable
    auto it = s->dbc->ctl.paramtypes.find(ipar);
    if (it != s->dbc->ctl.paramtypes.end())
        d = it->second;
    if (pfSqlType != nullptr)
        *pfSqlType = d.type;
    if (pcbParamDef != nullptr)
        *pcbParamDef = d.precision;
    if (pibScale != nullptr)
        *pibScale = d.scale;
    if (pfNullable != nullptr)
        *pfNullable = d.nullable;
    L.num("pfSqlType", d.type).num("pcbParamDef", static_cast<long long>(d.precision))
        .num("pibScale", d.scale).num("pfNullable", d.nullable);
    return L.done(finish(g, s->diags, SQL_SUCCESS));
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT hstmt)
{
    LogLine L("SQLCancel");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    // Calls finish before they return, so there is nothing to interrupt. An open cursor stays
    // open, and the call serves for the log and for injections.
    L.raw("hstmt", s->id);
    Gate g = enter(s->dbc, "SQLCancel", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    return L.done(finish(g, s->diags, SQL_SUCCESS));
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT hstmt, SQLLEN* pcrow)
{
    LogLine L("SQLRowCount");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    L.raw("hstmt", s->id);
    Gate g = enter(s->dbc, "SQLRowCount", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    SQLLEN n = controlOf(s->dbc).rowcount;
    // With a rowcount of 2 and three sets run, 6 is reported. Zero stays zero, and a negative
    // count, which ODBC uses for an unknown number, must not be multiplied.
    if (n > 0)
        n *= static_cast<SQLLEN>(s->setsRun);   // the row count of every set run
    if (pcrow != nullptr)
        *pcrow = n;
    L.num("pcrow", n);
    return L.done(finish(g, s->diags, SQL_SUCCESS));
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT hstmt, SQLSMALLINT* pccol)
{
    LogLine L("SQLNumResultCols");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    L.raw("hstmt", s->id);
    Gate g = enter(s->dbc, "SQLNumResultCols", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    // Zero when the last statement gave no result set or when the cursor has been closed.
    SQLSMALLINT n = static_cast<SQLSMALLINT>(s->cols.size());
    // Only the reported number changes. SQLDescribeCol and SQLFetch go on working with the real
    // columns, so the two can be made to disagree on purpose.
    if (s->dbc->ctl.numcols)
        n = static_cast<SQLSMALLINT>(*s->dbc->ctl.numcols);
    if (pccol != nullptr)
        *pccol = n;
    L.num("pccol", n);
    return L.done(finish(g, s->diags, SQL_SUCCESS));
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLCHAR* szColName,
                                 SQLSMALLINT cbColNameMax, SQLSMALLINT* pcbColName,
                                 SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef,
                                 SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable)
{
    LogLine L("SQLDescribeCol");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    L.raw("hstmt", s->id).num("icol", icol).num("cbColNameMax", cbColNameMax);
    Gate g = enter(s->dbc, "SQLDescribeCol", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    // Columns count from 1. Without an open result cols is empty, so every number is refused here.
    if (icol < 1 || icol > s->cols.size())
        return L.done(error(s->diags, "S1002", "Invalid column number"));
    if (cbColNameMax < 0)
        return L.done(error(s->diags, "S1090", "Invalid string or buffer length"));
    const ColDef& c = s->cols[icol - 1];
    SQLRETURN rc = SQL_SUCCESS;
    if (copyOut(c.name, szColName, cbColNameMax)) {
        s->diags.push("01004", "Data truncated");
        rc = SQL_SUCCESS_WITH_INFO;
    }
    // The length of the whole name, even if the copy was cut.
    if (pcbColName != nullptr)
        *pcbColName = static_cast<SQLSMALLINT>(c.name.size());
    if (pfSqlType != nullptr)
        *pfSqlType = c.type;
    if (pcbColDef != nullptr)
        *pcbColDef = c.precision;
    if (pibScale != nullptr)
        *pibScale = c.scale;
    if (pfNullable != nullptr)
        *pfNullable = c.nullable;
    return L.done(finish(g, s->diags, rc));
}

SQLRETURN SQL_API SQLColAttributes(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                                   SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax,
                                   SQLSMALLINT* pcbDesc, SQLLEN* pfDesc)
{
    LogLine L("SQLColAttributes");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    L.raw("hstmt", s->id).num("icol", icol).num("fDescType", fDescType).num("cbDescMax", cbDescMax);
    Gate g = enter(s->dbc, "SQLColAttributes", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    // Numeric and text answers go to different output arguments, and each of these two helpers
    // yields the return code for its kind.
    auto number = [&](SQLLEN v) {
        if (pfDesc != nullptr)
            *pfDesc = v;
        return SQL_SUCCESS;
    };
    // Concerns the result as a whole, so it is answered before the column number is checked. It
    // gives the real number of columns; `numcols` has no influence here.
    if (fDescType == SQL_COLUMN_COUNT)
        return L.done(finish(g, s->diags, number(static_cast<SQLLEN>(s->cols.size()))));
    if (icol < 1 || icol > s->cols.size())
        return L.done(error(s->diags, "S1002", "Invalid column number"));
    const ColDef& c = s->cols[icol - 1];
    auto text = [&](const std::string& t) {
        SQLRETURN rc = SQL_SUCCESS;
        if (copyOut(t, rgbDesc, cbDescMax)) {
            s->diags.push("01004", "Data truncated");
            rc = SQL_SUCCESS_WITH_INFO;
        }
        if (pcbDesc != nullptr)
            *pcbDesc = static_cast<SQLSMALLINT>(t.size());
        return rc;
    };
    SQLRETURN rc;
    switch (fDescType) {
    case SQL_COLUMN_NAME:
    case SQL_COLUMN_LABEL: rc = text(c.name); break;
    case SQL_COLUMN_TYPE_NAME:
    case SQL_COLUMN_TABLE_NAME:
    case SQL_COLUMN_OWNER_NAME:
    // The control has no such names for a column, so the answer is an empty string and not an
    // error.
    case SQL_COLUMN_QUALIFIER_NAME: rc = text(""); break;
    case SQL_COLUMN_TYPE: rc = number(c.type); break;
    // The one precision value of a column definition serves for length, precision and display size
    // alike.
    case SQL_COLUMN_LENGTH:
    case SQL_COLUMN_PRECISION:
    case SQL_COLUMN_DISPLAY_SIZE: rc = number(static_cast<SQLLEN>(c.precision)); break;
    case SQL_COLUMN_SCALE: rc = number(c.scale); break;
    case SQL_COLUMN_NULLABLE: rc = number(c.nullable); break;
    case SQL_COLUMN_UNSIGNED:
    case SQL_COLUMN_MONEY:
    case SQL_COLUMN_AUTO_INCREMENT: rc = number(SQL_FALSE); break;
    // The remaining answers are fixed, as a column definition says nothing on these points.
    case SQL_COLUMN_UPDATABLE: rc = number(SQL_ATTR_READWRITE_UNKNOWN); break;
    case SQL_COLUMN_CASE_SENSITIVE: rc = number(SQL_TRUE); break;
    case SQL_COLUMN_SEARCHABLE: rc = number(SQL_SEARCHABLE); break;
    default:
        return L.done(error(s->diags, "S1091", "Descriptor type out of range"));
    }
    return L.done(finish(g, s->diags, rc));
}

namespace {
// SQLFetch needs getData before its definition further down. The default argument may stand in
// only one declaration, so it is given here and not repeated there.
SQLRETURN getData(Stmt* s, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                  SQLLEN cbValueMax, SQLLEN* pcbValue, bool bound = false);
} // namespace

SQLRETURN SQL_API SQLFetch(SQLHSTMT hstmt)
{
    LogLine L("SQLFetch");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    L.raw("hstmt", s->id);
    Gate g = enter(s->dbc, "SQLFetch", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    // A statement without a result set, or one whose cursor is closed, can't be fetched from.
    if (!s->cursor)
        return L.done(error(s->diags, "S1010", "Function sequence error"));
    if (s->pos >= s->rows.size()) {
        // Places the position behind the last row, where getData refuses to read. Further fetches
        // come back here and keep returning SQL_NO_DATA_FOUND.
        s->pos = s->rows.size() + 1;
        s->pastEnd = true;
        return L.done(SQL_NO_DATA_FOUND);
    }
    // From here pos - 1 is the current row, also when a bound column fails below, so the next
    // fetch goes on with the following row.
    ++s->pos;
    // Every column of the new row starts unread. getData indexes both vectors by column, so they
    // must have the width of the result before it is called.
    s->gdOffset.assign(s->cols.size(), 0);
    s->gdDone.assign(s->cols.size(), false);
    // Bound columns get their values as SQLGetData would give them; a
    // later SQLGetData on such a column starts again at its first byte.
    SQLRETURN rc = SQL_SUCCESS;
    for (const auto& [icol, b] : s->bindings) {
        // Bindings outlast a result set, so one made for a wider result may have no column here;
        // it is passed over and its buffer stays untouched.
        if (icol < 1 || static_cast<size_t>(icol) > s->cols.size())
            continue;
        SQLRETURN one = getData(s, static_cast<SQLUSMALLINT>(icol), b.fCType, b.rgbValue, b.cbValueMax, b.pcbValue,
                                true);
        // Undoes the bookkeeping getData has just done for the bound column.
        s->gdOffset[icol - 1] = 0;
        s->gdDone[icol - 1] = false;
        // The first column that fails ends the fetch. Columns with lower numbers already have
        // their values in the application's buffers; those after it keep their old content.
        if (one == SQL_ERROR) {
            rc = SQL_ERROR;
            break;
        }
        // A warning is remembered while the remaining columns are filled, and the records of all
        // cut columns collect in the queue.
        if (one == SQL_SUCCESS_WITH_INFO)
            rc = SQL_SUCCESS_WITH_INFO;
    }
    return L.done(finish(g, s->diags, rc));
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                             SQLLEN cbValueMax, SQLLEN* pcbValue)
{
    LogLine L("SQLBindCol");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    // The binding is only recorded; nothing is written to the buffer before the next SQLFetch. It
    // may be made before any result is open, so the column number can't be held against a column
    // count.
    L.raw("hstmt", s->id).num("icol", icol).num("fCType", fCType).num("cbValueMax", cbValueMax);
    Gate g = enter(s->dbc, "SQLBindCol", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    if (icol < 1)
        return L.done(error(s->diags, "S1002", "Invalid column number"));
    if (cbValueMax < 0)
        return L.done(error(s->diags, "S1090", "Invalid string or buffer length"));
    // A null buffer removes the binding, as in ODBC; doing so for a column that isn't bound is no
    // error.
    if (rgbValue == nullptr)
        s->bindings.erase(icol);
    else
        s->bindings[icol] = Binding{fCType, rgbValue, cbValueMax, pcbValue};
    return L.done(finish(g, s->diags, SQL_SUCCESS));
}

namespace {

SQLRETURN getData(Stmt* s, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                  SQLLEN cbValueMax, SQLLEN* pcbValue, bool bound)
{
    // There is no current row before the first fetch (pos 0) or after the end (pos is one more
    // than the number of rows).
    if (!s->cursor || s->pos == 0 || s->pos > s->rows.size())
        return error(s->diags, "24000", "Invalid cursor state");
    if (icol < 1 || icol > s->cols.size())
        return error(s->diags, "S1002", "Invalid column number");
    size_t c = icol - 1;
    // The value was fully delivered by an earlier call. This is how an application that reads a
    // long value in pieces learns that it has reached the end.
    if (s->gdDone[c])
        return SQL_NO_DATA_FOUND;
    const Value& v = s->rows[s->pos - 1][c];
    // SQL NULL can only be reported through the indicator, so it is an error not to have one. The
    // application's value buffer is left as it is.
    if (!v) {
        if (pcbValue == nullptr)
            return error(s->diags, "22002", "Indicator variable required but not supplied");
        *pcbValue = SQL_NULL_DATA;
        s->gdDone[c] = true;
        return SQL_SUCCESS;
    }
    const std::string& text = *v;

    // Text and binary data can be read in pieces; all other types below are delivered in a single
    // call.
    if (fCType == SQL_C_CHAR || fCType == SQL_C_DEFAULT || fCType == SQL_C_BINARY) {
        if (cbValueMax < 0)
            return error(s->diags, "S1090", "Invalid string or buffer length");
        // Binary data has no terminator and may fill the whole buffer.
        bool terminated = fCType != SQL_C_BINARY;
        // Reading "abcdefgh" as text with a 5-byte buffer: the first call has rem 8 and room 4,
        // delivers "abcd" and reports 8. The second has rem 4, delivers "efgh" and reports 4 with
        // success. The third returns SQL_NO_DATA_FOUND.
        size_t off = s->gdOffset[c];
        size_t rem = text.size() - off;
        size_t room = 0;
        // room stays 0 without a usable buffer. Nothing is consumed then, and a non-empty value
        // yields its length with SQL_SUCCESS_WITH_INFO, which lets an application ask for the size
        // first.
        if (rgbValue != nullptr && cbValueMax > 0)
            room = static_cast<size_t>(cbValueMax) - (terminated ? 1 : 0);
        size_t n = rem < room ? rem : room;
        if (rgbValue != nullptr) {
            std::memcpy(rgbValue, text.data() + off, n);
            if (terminated && cbValueMax > 0)
                static_cast<char*>(rgbValue)[n] = '\0';
        }
        // A value that fits always reports its remaining length. For a cut one the control may
        // substitute another answer, in this order: no total known, the length set for bound
        // columns, the length set for any read, and otherwise the true remainder.
        if (pcbValue != nullptr)
            *pcbValue = (n < rem && s->dbc->ctl.nototal) ? SQL_NO_TOTAL
                        : (n < rem && bound && s->dbc->ctl.boundlength) ? static_cast<SQLLEN>(*s->dbc->ctl.boundlength)
                        : (n < rem && s->dbc->ctl.claimlength) ? static_cast<SQLLEN>(*s->dbc->ctl.claimlength)
                        : static_cast<SQLLEN>(rem);
        // The offset counts the bytes really delivered, whatever the indicator claimed, so the
        // next piece joins on without a gap.
        s->gdOffset[c] = off + n;
        if (n < rem) {
            s->diags.push("01004", "Data truncated");
            return SQL_SUCCESS_WITH_INFO;
        }
        // An empty string also ends here at its first read, with length 0 and success.
        s->gdDone[c] = true;
        return SQL_SUCCESS;
    }

    // Types of a fixed size can't be delivered in pieces or asked for their length, so a buffer is
    // required. cbValueMax isn't consulted for them.
    if (rgbValue == nullptr)
        return error(s->diags, "S1009", "Invalid argument value");

    if (fCType == SQL_C_TIMESTAMP || fCType == SQL_C_TYPE_TIMESTAMP || fCType == SQL_C_DATE ||
        fCType == SQL_C_TYPE_DATE || fCType == SQL_C_TIME || fCType == SQL_C_TYPE_TIME) {
        TIMESTAMP_STRUCT ts;
        // One parser serves all three kinds of target. A bare date read as a time therefore gives
        // 00:00:00, and a bare time read as a date gives a date of zeros.
        if (!parseTimestamp(text, ts))
            return error(s->diags, "22008", "Datetime field overflow");
        SQLLEN size;
        if (fCType == SQL_C_TIMESTAMP || fCType == SQL_C_TYPE_TIMESTAMP) {
            // The structures are built locally and copied bytewise, so the application's buffer
            // needn't be aligned.
            std::memcpy(rgbValue, &ts, sizeof ts);
            size = sizeof ts;
        } else if (fCType == SQL_C_DATE || fCType == SQL_C_TYPE_DATE) {
            DATE_STRUCT d{ts.year, ts.month, ts.day};
            std::memcpy(rgbValue, &d, sizeof d);
            size = sizeof d;
        } else {
            TIME_STRUCT t{ts.hour, ts.minute, ts.second};
            std::memcpy(rgbValue, &t, sizeof t);
            size = sizeof t;
        }
        if (pcbValue != nullptr)
            *pcbValue = size;
        s->gdDone[c] = true;
        return SQL_SUCCESS;
    }

    // strtod and strtoll report an overflow only through errno and never reset it, so a value left
    // over from earlier would look like a failure.
    errno = 0;
    char* end = nullptr;
    bool real = fCType == SQL_C_DOUBLE || fCType == SQL_C_FLOAT;
    double dv = 0;
    long long iv = 0;
    if (real)
        dv = std::strtod(text.c_str(), &end);
    else
        iv = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be a number: "12abc" stops at the a and is refused. Empty text needs its
    // own test, because there the end pointer already stands on the terminator.
    if (text.empty() || *end != '\0' || errno != 0)
        return error(s->diags, "22005", "Error in assignment");
    SQLLEN size;
    // Each case sets size within the memcpy call, so the number of bytes copied and the number
    // reported in the indicator can't drift apart.
    switch (fCType) {
    case SQL_C_LONG:
    case SQL_C_SLONG: { SQLINTEGER x = static_cast<SQLINTEGER>(iv); std::memcpy(rgbValue, &x, size = sizeof x); break; }
    case SQL_C_ULONG: { SQLUINTEGER x = static_cast<SQLUINTEGER>(iv); std::memcpy(rgbValue, &x, size = sizeof x); break; }
    case SQL_C_SHORT:
    case SQL_C_SSHORT: { SQLSMALLINT x = static_cast<SQLSMALLINT>(iv); std::memcpy(rgbValue, &x, size = sizeof x); break; }
    case SQL_C_USHORT: { SQLUSMALLINT x = static_cast<SQLUSMALLINT>(iv); std::memcpy(rgbValue, &x, size = sizeof x); break; }
    case SQL_C_TINYINT:
    case SQL_C_STINYINT: { signed char x = static_cast<signed char>(iv); std::memcpy(rgbValue, &x, size = sizeof x); break; }
    case SQL_C_UTINYINT:
    case SQL_C_BIT: { unsigned char x = static_cast<unsigned char>(iv); std::memcpy(rgbValue, &x, size = sizeof x); break; }
    case SQL_C_DOUBLE: { std::memcpy(rgbValue, &dv, size = sizeof dv); break; }
    case SQL_C_FLOAT: { float x = static_cast<float>(dv); std::memcpy(rgbValue, &x, size = sizeof x); break; }
    // An unknown C type is only noticed here, after the conversion, so text that isn't a number
    // gives 22005 for it first.
    default:
        return error(s->diags, "S1003", "Program type out of range");
    }
    if (pcbValue != nullptr)
        *pcbValue = size;
    s->gdDone[c] = true;
    return SQL_SUCCESS;
}

} // namespace

SQLRETURN SQL_API SQLGetData(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType,
                             SQLPOINTER rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue)
{
    LogLine L("SQLGetData");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    L.raw("hstmt", s->id).num("icol", icol).num("fCType", fCType).num("cbValueMax", cbValueMax);
    Gate g = enter(s->dbc, "SQLGetData", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    // Called with bound left at false, so `boundlength` doesn't apply and a cut value reports
    // `claimlength` or the true remainder.
    SQLRETURN rc = getData(s, icol, fCType, rgbValue, cbValueMax, pcbValue);
    // Logged after the call, so it shows what the application sees in its indicator. If the call
    // failed before writing it, this is the value that was there already.
    L.raw("pcbValue", indicator(pcbValue));
    return L.done(finish(g, s->diags, rc));
}

SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption, SQLPOINTER pvParam)
{
    LogLine L("SQLGetStmtOption");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    L.raw("hstmt", s->id).num("fOption", fOption);
    Gate g = enter(s->dbc, "SQLGetStmtOption", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    unsigned long v;
    // A value set here or inherited from the connection comes first, then the default. An option
    // outside the ODBC 2 range is only known once it has been set.
    auto it = s->opts.find(fOption);
    if (it != s->opts.end())
        v = it->second;
    else if (isStmtOption(fOption))
        v = defaultStmtOption(fOption);
    else
        return L.done(error(s->diags, "S1092", "Option type out of range"));
    if (pvParam == nullptr)
        return L.done(error(s->diags, "S1009", "Invalid argument value"));
    // Cut to 32 bits, the width of an ODBC 2 option, to keep the copy within the application's
    // variable.
    SQLUINTEGER v32 = static_cast<SQLUINTEGER>(v);
    std::memcpy(pvParam, &v32, sizeof v32);
    return L.done(finish(g, s->diags, SQL_SUCCESS));
}

SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption, SQLULEN vParam)
{
    LogLine L("SQLSetStmtOption");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    L.raw("hstmt", s->id).num("fOption", fOption).num("vParam", static_cast<long long>(vParam));
    Gate g = enter(s->dbc, "SQLSetStmtOption", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    // With "none" the driver acts as one that doesn't know parameter status arrays, and the
    // refusal tells the caller so.
    if (fOption == paramStatusOption && controlOf(s->dbc).paramstatus == "none")
        return L.done(error(s->diags, "S1092", "Option type out of range"));
    // Any other option is stored without a check of its number or value, and SQLGetStmtOption
    // returns it. Apart from the status array, the driver's behaviour doesn't depend on these
    // values.
    s->opts[fOption] = static_cast<unsigned long>(vParam);
    return L.done(finish(g, s->diags, SQL_SUCCESS));
}

SQLRETURN SQL_API SQLParamOptions(SQLHSTMT hstmt, SQLULEN crow, SQLULEN* pirow)
{
    LogLine L("SQLParamOptions");
    Stmt* s = stmtOf(hstmt);
    if (s == nullptr)
        return invalid(L, "hstmt", hstmt);
    L.raw("hstmt", s->id).num("crow", static_cast<long long>(crow))
        .raw("pirow", pirow == nullptr ? "NULL" : "set");
    Gate g = enter(s->dbc, "SQLParamOptions", s->diags);
    if (g.preempt)
        return L.done(g.rc);
    // An execution has at least one set; a count of 0 would make runParamSets skip every check and
    // leave setsRun at 0.
    if (crow == 0)
        return L.done(error(s->diags, "S1107", "Row value out of range"));
    // Stays in force for all later executions of the statement until this function is called
    // again. Both pointer and arrays are used during SQLExecute or SQLExecDirect, not here.
    s->paramSets = crow;
    s->pirow = pirow;
    return L.done(finish(g, s->diags, SQL_SUCCESS));
}

// ================================================================ catalog

#define FAULT_CATALOG_START(name)                                   \
    LogLine L(name);                                                \
    Stmt* s = stmtOf(hstmt);                                        \
    if (s == nullptr)                                               \
        return invalid(L, "hstmt", hstmt);                          \
    L.raw("hstmt", s->id)

// The second half of each catalog function: gate, result and return. It uses the L, s and
// hstmt-based setup of FAULT_CATALOG_START, which must stand before it in the same function. The
// name must equal the one logged, as injections are matched against it.
#define FAULT_CATALOG_RUN(name)                                     \
    Gate g = enter(s->dbc, name, s->diags);                         \
    if (g.preempt)                                                  \
        return L.done(g.rc);                                        \
    return L.done(finish(g, s->diags, catalogResult(s)))

SQLRETURN SQL_API SQLTables(SQLHSTMT hstmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                            SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                            SQLSMALLINT cbTableName, SQLCHAR* szTableType, SQLSMALLINT cbTableType)
{
    // The start macro ends in an open expression, so the arguments can be chained onto its log
    // line; the semicolon comes after the last one. An invalid handle returns from inside the
    // macro, before any argument is rendered.
    FAULT_CATALOG_START("SQLTables")
        .arg("szTableQualifier", szTableQualifier, cbTableQualifier).num("cbTableQualifier", cbTableQualifier)
        .arg("szTableOwner", szTableOwner, cbTableOwner).num("cbTableOwner", cbTableOwner)
        .arg("szTableName", szTableName, cbTableName).num("cbTableName", cbTableName)
        .arg("szTableType", szTableType, cbTableType).num("cbTableType", cbTableType);
    // The patterns aren't applied to anything: the rows come from the control as they stand, and a
    // test checks the arguments in the log.
    FAULT_CATALOG_RUN("SQLTables");
}

SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT hstmt, SQLCHAR* szTableQualifier,
                                     SQLSMALLINT cbTableQualifier, SQLCHAR* szTableOwner,
                                     SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                                     SQLSMALLINT cbTableName)
{
    FAULT_CATALOG_START("SQLTablePrivileges")
        .arg("szTableQualifier", szTableQualifier, cbTableQualifier).num("cbTableQualifier", cbTableQualifier)
        .arg("szTableOwner", szTableOwner, cbTableOwner).num("cbTableOwner", cbTableOwner)
        .arg("szTableName", szTableName, cbTableName).num("cbTableName", cbTableName);
    FAULT_CATALOG_RUN("SQLTablePrivileges");
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT hstmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                             SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                             SQLSMALLINT cbTableName, SQLCHAR* szColumnName, SQLSMALLINT cbColumnName)
{
    // An argument given as a null pointer is logged differently from an empty string only as far
    // as arg() tells them apart, so pointers are handed on unchanged together with their lengths.
    FAULT_CATALOG_START("SQLColumns")
        .arg("szTableQualifier", szTableQualifier, cbTableQualifier).num("cbTableQualifier", cbTableQualifier)
        .arg("szTableOwner", szTableOwner, cbTableOwner).num("cbTableOwner", cbTableOwner)
        .arg("szTableName", szTableName, cbTableName).num("cbTableName", cbTableName)
        .arg("szColumnName", szColumnName, cbColumnName).num("cbColumnName", cbColumnName);
    FAULT_CATALOG_RUN("SQLColumns");
}

SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT hstmt, SQLCHAR* szTableQualifier,
                                      SQLSMALLINT cbTableQualifier, SQLCHAR* szTableOwner,
                                      SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                                      SQLSMALLINT cbTableName, SQLCHAR* szColumnName,
                                      SQLSMALLINT cbColumnName)
{
    FAULT_CATALOG_START("SQLColumnPrivileges")
        .arg("szTableQualifier", szTableQualifier, cbTableQualifier).num("cbTableQualifier", cbTableQualifier)
        .arg("szTableOwner", szTableOwner, cbTableOwner).num("cbTableOwner", cbTableOwner)
        .arg("szTableName", szTableName, cbTableName).num("cbTableName", cbTableName)
        .arg("szColumnName", szColumnName, cbColumnName).num("cbColumnName", cbColumnName);
    FAULT_CATALOG_RUN("SQLColumnPrivileges");
}

SQLRETURN SQL_API SQLStatistics(SQLHSTMT hstmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                                SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                                SQLSMALLINT cbTableName, SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy)
{
    // The uniqueness and accuracy codes are logged as plain numbers and have no effect on the rows
    // returned.
    FAULT_CATALOG_START("SQLStatistics")
        .arg("szTableQualifier", szTableQualifier, cbTableQualifier).num("cbTableQualifier", cbTableQualifier)
        .arg("szTableOwner", szTableOwner, cbTableOwner).num("cbTableOwner", cbTableOwner)
        .arg("szTableName", szTableName, cbTableName).num("cbTableName", cbTableName)
        .num("fUnique", fUnique).num("fAccuracy", fAccuracy);
    FAULT_CATALOG_RUN("SQLStatistics");
}

SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR* szPkTableQualifier,
                                 SQLSMALLINT cbPkTableQualifier, SQLCHAR* szPkTableOwner,
                                 SQLSMALLINT cbPkTableOwner, SQLCHAR* szPkTableName,
                                 SQLSMALLINT cbPkTableName, SQLCHAR* szFkTableQualifier,
                                 SQLSMALLINT cbFkTableQualifier, SQLCHAR* szFkTableOwner,
                                 SQLSMALLINT cbFkTableOwner, SQLCHAR* szFkTableName,
                                 SQLSMALLINT cbFkTableName)
{
    // Both tables are logged, the one with the primary key first, so the log shows which side of
    // the relation the application filled in.
    FAULT_CATALOG_START("SQLForeignKeys")
        .arg("szPkTableQualifier", szPkTableQualifier, cbPkTableQualifier).num("cbPkTableQualifier", cbPkTableQualifier)
        .arg("szPkTableOwner", szPkTableOwner, cbPkTableOwner).num("cbPkTableOwner", cbPkTableOwner)
        .arg("szPkTableName", szPkTableName, cbPkTableName).num("cbPkTableName", cbPkTableName)
        .arg("szFkTableQualifier", szFkTableQualifier, cbFkTableQualifier).num("cbFkTableQualifier", cbFkTableQualifier)
        .arg("szFkTableOwner", szFkTableOwner, cbFkTableOwner).num("cbFkTableOwner", cbFkTableOwner)
        .arg("szFkTableName", szFkTableName, cbFkTableName).num("cbFkTableName", cbFkTableName);
    FAULT_CATALOG_RUN("SQLForeignKeys");
}

SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                                 SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                                 SQLSMALLINT cbTableName)
{
    FAULT_CATALOG_START("SQLPrimaryKeys")
        .arg("szTableQualifier", szTableQualifier, cbTableQualifier).num("cbTableQualifier", cbTableQualifier)
        .arg("szTableOwner", szTableOwner, cbTableOwner).num("cbTableOwner", cbTableOwner)
        .arg("szTableName", szTableName, cbTableName).num("cbTableName", cbTableName);
    FAULT_CATALOG_RUN("SQLPrimaryKeys");
}

SQLRETURN SQL_API SQLProcedures(SQLHSTMT hstmt, SQLCHAR* szProcQualifier, SQLSMALLINT cbProcQualifier,
                                SQLCHAR* szProcOwner, SQLSMALLINT cbProcOwner, SQLCHAR* szProcName,
                                SQLSMALLINT cbProcName)
{
    FAULT_CATALOG_START("SQLProcedures")
        .arg("szProcQualifier", szProcQualifier, cbProcQualifier).num("cbProcQualifier", cbProcQualifier)
        .arg("szProcOwner", szProcOwner, cbProcOwner).num("cbProcOwner", cbProcOwner)
        .arg("szProcName", szProcName, cbProcName).num("cbProcName", cbProcName);
    FAULT_CATALOG_RUN("SQLProcedures");
}

SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT hstmt, SQLCHAR* szProcQualifier,
                                      SQLSMALLINT cbProcQualifier, SQLCHAR* szProcOwner,
                                      SQLSMALLINT cbProcOwner, SQLCHAR* szProcName,
                                      SQLSMALLINT cbProcName, SQLCHAR* szColumnName,
                                      SQLSMALLINT cbColumnName)
{
    FAULT_CATALOG_START("SQLProcedureColumns")
        .arg("szProcQualifier", szProcQualifier, cbProcQualifier).num("cbProcQualifier", cbProcQualifier)
        .arg("szProcOwner", szProcOwner, cbProcOwner).num("cbProcOwner", cbProcOwner)
        .arg("szProcName", szProcName, cbProcName).num("cbProcName", cbProcName)
        .arg("szColumnName", szColumnName, cbColumnName).num("cbColumnName", cbColumnName);
    FAULT_CATALOG_RUN("SQLProcedureColumns");
}

SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT hstmt, SQLUSMALLINT fColType, SQLCHAR* szTableQualifier,
                                    SQLSMALLINT cbTableQualifier, SQLCHAR* szTableOwner,
                                    SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                                    SQLSMALLINT cbTableName, SQLUSMALLINT fScope,
                                    SQLUSMALLINT fNullable)
{
    // The numeric arguments are logged at their place in the parameter list, so the order in the
    // log line follows the signature.
    FAULT_CATALOG_START("SQLSpecialColumns")
        .num("fColType", fColType)
        .arg("szTableQualifier", szTableQualifier, cbTableQualifier).num("cbTableQualifier", cbTableQualifier)
        .arg("szTableOwner", szTableOwner, cbTableOwner).num("cbTableOwner", cbTableOwner)
        .arg("szTableName", szTableName, cbTableName).num("cbTableName", cbTableName)
        .num("fScope", fScope).num("fNullable", fNullable);
    FAULT_CATALOG_RUN("SQLSpecialColumns");
}

SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT hstmt, SQLSMALLINT fSqlType)
{
    // The requested type only appears in the log. To imitate a list of types, the control must
    // supply the columns and rows of one.
    FAULT_CATALOG_START("SQLGetTypeInfo").num("fSqlType", fSqlType);
    FAULT_CATALOG_RUN("SQLGetTypeInfo");
}
