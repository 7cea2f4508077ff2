// Support code of the fault-injecting ODBC 2 test driver.
#include "fault_support.h"

#include <sql.h>
#include <sqlext.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace fault {

// ---------------------------------------------------------------- quoting

std::string tclElem(const std::string& s)
{
    // An empty string has to be written as {}, since without it the element would vanish from the
    // Tcl list and shift the ones after it.
    if (s.empty())
        return "{}";
    // c <= 0x20 is tested first, which also keeps a NUL away from strchr: strchr finds the
    // terminator of its own string and would report a match. The unsigned type keeps bytes from
    // 0x80 up out of the <= 0x20 test, so UTF-8 text passes as plain.
    auto special = [](unsigned char c) {
        return c <= 0x20 || c == 0x7f || std::strchr("{}[]$\\\";", c) != nullptr;
    };
    bool plain = true;
    for (unsigned char c : s)
        if (special(c)) { plain = false; break; }
    if (plain)
        return s;

    // Braces keep the text readable when it has no backslash, no control
    // character and balanced braces.
    bool braceOk = true;
    // The depth must not drop below zero on the way, not merely end at zero: "}{" balances in
    // number but would close the outer brace at once. "a{b}c d" stays at 0 or above, ends at 0 and
    // becomes {a{b}c d}; "a{b" ends at 1 and falls through to the backslash form.
    int depth = 0;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f || c == '\\') { braceOk = false; break; }
        if (c == '{') ++depth;
        if (c == '}' && --depth < 0) { braceOk = false; break; }
    }
    if (braceOk && depth == 0)
        return "{" + s + "}";

    // Fallback for what braces cannot carry: every special character gets a backslash of its own,
    // so "a{b" is written a\{b.
    std::string out;
    for (unsigned char c : s) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                // Three digits with leading zeros, because a Tcl octal escape takes up to three:
                // byte 1 followed by the character 7 gives \0017, which reads back as those two
                // characters, while \17 would be a single one.
                std::snprintf(buf, sizeof buf, "\\%03o", c);
                out += buf;
            } else {
                if (std::strchr(" {}[]$\\\";", c) != nullptr)
                    out += '\\';
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------- log

std::string argText(const unsigned char* p, long len)
{
    if (p == nullptr)
        return std::string();
    // Every negative length, SQL_NTS among them, means the text ends at its NUL. Otherwise exactly
    // len bytes are taken, NULs inside them included, and 0 gives an empty string.
    if (len < 0)
        return std::string(reinterpret_cast<const char*>(p));
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
}

LogLine& LogLine::raw(const char* key, const std::string& value)
{
    // Key and value are added as two list elements, so a log line can be read back as a Tcl list.
    // The key goes in unquoted and therefore has to be a plain word.
    line_ += ' ';
    line_ += key;
    line_ += ' ';
    line_ += tclElem(value);
    return *this;
}

LogLine& LogLine::num(const char* key, long long value)
{
    return raw(key, std::to_string(value));
}

LogLine& LogLine::text(const char* key, const std::string& value)
{
    // The leading = keeps text apart from the bare words of num and nul: the text NULL is logged
    // as =NULL, a null pointer as NULL, and an empty text as a lone =.
    return raw(key, "=" + value);
}

LogLine& LogLine::nul(const char* key)
{
    return raw(key, "NULL");
}

LogLine& LogLine::arg(const char* key, const unsigned char* p, long len)
{
    // The null test has to come before argText, which turns a null pointer into an empty string
    // and would make the two cases look alike in the log.
    if (p == nullptr)
        return nul(key);
    return text(key, argText(p, len));
}

short LogLine::done(short rc)
{
    // rc is added last and handed back unchanged, so a function can log and return in one
    // statement. Nothing reaches the log before this point: a line that is built but not finished
    // with done leaves no trace.
    num("rc", rc);
    writeLog(line_);
    return rc;
}

void writeLog(const std::string& line)
{
    // The variable is read again for every line; unset or empty turns logging off. A log that
    // cannot be opened is skipped silently, so logging does not change what the caller returns.
    const char* path = std::getenv("FAULT_LOG");
    if (path == nullptr || *path == '\0')
        return;
    // Append mode, and closed again after one line, so earlier lines are kept and a finished line
    // is out of the stdio buffer even if the process ends abruptly afterwards.
    FILE* f = std::fopen(path, "a");
    if (f == nullptr)
        return;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
    std::fclose(f);
}

// ---------------------------------------------------------------- functions

const std::vector<FuncInfo>& functions()
{
    // Built on the first call and shared from then on. canonicalFunc searches this table, so a
    // function missing here cannot be named in a fail, warn, rc or unsupported directive.
    static const std::vector<FuncInfo> table = {
        {"SQLAllocConnect", SQL_API_SQLALLOCCONNECT},
        {"SQLAllocEnv", SQL_API_SQLALLOCENV},
        {"SQLAllocStmt", SQL_API_SQLALLOCSTMT},
        {"SQLBindCol", SQL_API_SQLBINDCOL},
        {"SQLCancel", SQL_API_SQLCANCEL},
        {"SQLMoreResults", SQL_API_SQLMORERESULTS},
        {"SQLColAttributes", SQL_API_SQLCOLATTRIBUTES},
        {"SQLConnect", SQL_API_SQLCONNECT},
        {"SQLDescribeCol", SQL_API_SQLDESCRIBECOL},
        {"SQLDisconnect", SQL_API_SQLDISCONNECT},
        {"SQLError", SQL_API_SQLERROR},
        {"SQLExecDirect", SQL_API_SQLEXECDIRECT},
        {"SQLExecute", SQL_API_SQLEXECUTE},
        {"SQLFetch", SQL_API_SQLFETCH},
        {"SQLFreeConnect", SQL_API_SQLFREECONNECT},
        {"SQLFreeEnv", SQL_API_SQLFREEENV},
        {"SQLFreeStmt", SQL_API_SQLFREESTMT},
        {"SQLNumResultCols", SQL_API_SQLNUMRESULTCOLS},
        {"SQLPrepare", SQL_API_SQLPREPARE},
        {"SQLRowCount", SQL_API_SQLROWCOUNT},
        {"SQLTransact", SQL_API_SQLTRANSACT},
        {"SQLColumns", SQL_API_SQLCOLUMNS},
        {"SQLDriverConnect", SQL_API_SQLDRIVERCONNECT},
        {"SQLGetConnectOption", SQL_API_SQLGETCONNECTOPTION},
        {"SQLGetData", SQL_API_SQLGETDATA},
        {"SQLGetFunctions", SQL_API_SQLGETFUNCTIONS},
        {"SQLGetInfo", SQL_API_SQLGETINFO},
        {"SQLGetStmtOption", SQL_API_SQLGETSTMTOPTION},
        {"SQLGetTypeInfo", SQL_API_SQLGETTYPEINFO},
        {"SQLSetConnectOption", SQL_API_SQLSETCONNECTOPTION},
        {"SQLSetStmtOption", SQL_API_SQLSETSTMTOPTION},
        {"SQLSpecialColumns", SQL_API_SQLSPECIALCOLUMNS},
        {"SQLStatistics", SQL_API_SQLSTATISTICS},
        {"SQLTables", SQL_API_SQLTABLES},
        {"SQLColumnPrivileges", SQL_API_SQLCOLUMNPRIVILEGES},
        {"SQLForeignKeys", SQL_API_SQLFOREIGNKEYS},
        {"SQLNativeSql", SQL_API_SQLNATIVESQL},
        {"SQLNumParams", SQL_API_SQLNUMPARAMS},
        {"SQLDescribeParam", SQL_API_SQLDESCRIBEPARAM},
        {"SQLPrimaryKeys", SQL_API_SQLPRIMARYKEYS},
        {"SQLProcedureColumns", SQL_API_SQLPROCEDURECOLUMNS},
        {"SQLProcedures", SQL_API_SQLPROCEDURES},
        {"SQLTablePrivileges", SQL_API_SQLTABLEPRIVILEGES},
        {"SQLBindParameter", SQL_API_SQLBINDPARAMETER},
        {"SQLParamOptions", SQL_API_SQLPARAMOPTIONS},
    };
    return table;
}

std::string canonicalFunc(const std::string& name)
{
    // Case is ignored in the search but the table's spelling is returned, so "sqlfetch" and
    // "SQLFETCH" both become "SQLFetch". An empty result means the name is unknown.
    for (const auto& f : functions())
        if (strcasecmp(f.name, name.c_str()) == 0)
            return f.name;
    return std::string();
}

// ---------------------------------------------------------------- control

namespace {

// Splits at single spaces into at most n fields; the last one is the rest.
std::vector<std::string> splitN(const std::string& line, size_t n)
{
    std::vector<std::string> out;
    size_t pos = 0;
    // Stops one field short of n so that the rest of the line, spaces included, stays whole. With
    // n = 5, "fail SQLFetch 2 S1000 link is down" gives fail, SQLFetch, 2, S1000 and "link is
    // down". Fewer fields may come back, so callers check the size; two spaces in a row give an
    // empty field.
    while (out.size() + 1 < n) {
        size_t sp = line.find(' ', pos);
        if (sp == std::string::npos)
            break;
        out.push_back(line.substr(pos, sp - pos));
        pos = sp + 1;
    }
    out.push_back(line.substr(pos));
    return out;
}

std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> out;
    size_t pos = 0;
    // Empty fields are kept, as their position carries meaning: "row", tab, tab, "x" gives three
    // fields, the middle one empty. At least one field comes back, even for an empty line.
    for (;;) {
        size_t t = line.find('\t', pos);
        if (t == std::string::npos) {
            out.push_back(line.substr(pos));
            return out;
        }
        out.push_back(line.substr(pos, t - pos));
        pos = t + 1;
    }
}

bool parseLong(const std::string& s, long& out)
{
    // strtol accepts an empty string as 0 with the end pointer at the terminator, so the check
    // below would let it through.
    if (s.empty())
        return false;
    // strtol sets errno on overflow but does not clear it on success, so an old value would
    // otherwise look like a failure.
    errno = 0;
    char* end = nullptr;
    // Base 0 follows C notation: 0x10 is 16 and 010 is 8. out is written after the checks, so a
    // failed parse leaves the caller's value as it was.
    long v = std::strtol(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return false;
    out = v;
    return true;
}

// An unsigned number; a negative one wraps as C does.
bool parseULong(const std::string& s, unsigned long& out)
{
    long v;
    // A negative number goes through the signed parser, which limits it to the range of long; the
    // cast then wraps it, so -1 becomes the largest unsigned long.
    if (!s.empty() && s[0] == '-') {
        if (!parseLong(s, v))
            return false;
        out = static_cast<unsigned long>(v);
        return true;
    }
    if (s.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    unsigned long u = std::strtoul(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return false;
    out = u;
    return true;
}

std::string unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Known escapes consume both characters, which is why i is advanced before continue. An
        // unknown escape such as \x, or a single backslash at the end, is kept as written. Going
        // left to right, \\n yields a backslash and an n, not a newline.
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[i + 1];
            if (c == 't') { out += '\t'; ++i; continue; }
            if (c == 'n') { out += '\n'; ++i; continue; }
            if (c == '\\') { out += '\\'; ++i; continue; }
        }
        out += s[i];
    }
    return out;
}

Value rowValue(const std::string& field)
{
    // Compared before unescaping, and against the whole field, so \N is NULL while the
    // two-character text \N can still be given as \\N. An empty field is an empty string, not
    // NULL.
    if (field == "\\N")
        return std::nullopt;
    return unescape(field);
}

// "S1000" or "S1000/123" (state and native error).
Record makeRecord(const std::string& stateField, const std::string& msg)
{
    Record r;
    size_t slash = stateField.find('/');
    // Without a slash, find gives npos and substr takes the whole field. A native part that is not
    // a number leaves r.native at its default and the state still counts.
    r.state = stateField.substr(0, slash);
    if (slash != std::string::npos) {
        long n = 0;
        if (parseLong(stateField.substr(slash + 1), n))
            r.native = n;
    }
    r.msg = msg;
    return r;
}

} // namespace

Control parseControl(const std::string& content)
{
    Control c;
    long lastInjection = -1;   // index of the fail/warn that `diag` extends
    size_t start = 0;
    int lineNo = 0;
    // Setting start to size + 1 is what ends the loop after a last line without a newline. For
    // "a\nb" (size 3) start goes 0, 2, 4. Content that ends in a newline gives one more, empty
    // line, which is skipped below.
    while (start <= content.size()) {
        size_t nl = content.find('\n', start);
        std::string line = content.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        start = (nl == std::string::npos) ? content.size() + 1 : nl + 1;
        ++lineNo;
        // A comment needs its # in the first column. Skipped lines have already been counted, so
        // the numbers in error messages match the file.
        if (line.empty() || line[0] == '#')
            continue;
        // A bad line is recorded and parsing goes on with the next one, so one pass reports the
        // errors of the whole file and the good lines still take effect.
        auto bad = [&](const std::string& why) {
            c.errors.push_back("line " + std::to_string(lineNo) + ": " + why + ": " + line);
        };

        // Both separators end the word because the formats differ: col and row split their fields
        // at tabs, so names and values may hold spaces, while the other directives split at single
        // spaces.
        size_t wordEnd = line.find_first_of(" \t");
        std::string word = line.substr(0, wordEnd);

        if (word == "col") {
            auto f = splitTabs(line);
            ColDef d;
            // Fields are name, type, precision, scale and nullable. Those missing at the end keep
            // ColDef's defaults, but one that is present and not a number, even an empty one,
            // drops the whole column.
            if (f.size() > 1) d.name = unescape(f[1]);
            long v;
            unsigned long u;
            if (f.size() > 2) { if (parseLong(f[2], v)) d.type = static_cast<short>(v); else { bad("bad type"); continue; } }
            if (f.size() > 3) { if (parseULong(f[3], u)) d.precision = u; else { bad("bad precision"); continue; } }
            if (f.size() > 4) { if (parseLong(f[4], v)) d.scale = static_cast<short>(v); else { bad("bad scale"); continue; } }
            if (f.size() > 5) { if (parseLong(f[5], v)) d.nullable = static_cast<short>(v); else { bad("bad nullable"); continue; } }
            (c.more.empty() ? c.cols : c.more.back().cols).push_back(d);
            continue;
        }
        if (word == "row") {
            // Field 0 is the word itself. A bare "row" is a row without values, while "row" and
            // one tab is a row with one empty string. The number of values is not compared with
            // the columns defined.
            auto f = splitTabs(line);
            Row r;
            for (size_t i = 1; i < f.size(); ++i)
                r.push_back(rowValue(f[i]));
            (c.more.empty() ? c.rows : c.more.back().rows).push_back(r);
            continue;
        }
        // With anything after the word the test fails and the line ends up as an unknown
        // directive; nototal, refusedisconnect and infocutlength are matched in full in the same
        // way.
        if (word == "more" && line == "more") {
            // The col and row lines after it make the next result set.
            c.more.emplace_back();
            continue;
        }

        if (word == "fail" || word == "warn") {
            // Fields are function, call number, state with optional native error, and message. The
            // message is the rest of the line and may be left out, hence the check for four fields
            // and not five.
            auto f = splitN(line, 5);
            long n;
            if (f.size() < 4) { bad("too few fields"); continue; }
            std::string func = canonicalFunc(f[1]);
            if (func.empty()) { bad("unknown function"); continue; }
            if (!parseLong(f[2], n) || n < 0) { bad("bad call number"); continue; }
            Injection inj;
            inj.kind = word == "fail" ? Injection::Fail : Injection::Warn;
            inj.func = func;
            inj.n = n;
            inj.rc = word == "fail" ? SQL_ERROR : SQL_SUCCESS_WITH_INFO;
            inj.records.push_back(makeRecord(f[3], f.size() > 4 ? f[4] : std::string()));
            c.injections.push_back(inj);
            // An index is kept, not a pointer, because a later push_back may move the injections
            // in memory.
            lastInjection = static_cast<long>(c.injections.size()) - 1;
        } else if (word == "diag") {
            auto f = splitN(line, 3);
            if (f.size() < 2) { bad("too few fields"); continue; }
            // Each diag adds one more record to the latest fail or warn, so "fail" followed by two
            // diag lines carries three records in file order. Other directives may stand between
            // them, except rc.
            if (lastInjection < 0) { bad("diag without a preceding fail or warn"); continue; }
            c.injections[static_cast<size_t>(lastInjection)].records.push_back(
                makeRecord(f[1], f.size() > 2 ? f[2] : std::string()));
        } else if (word == "rc") {
            auto f = splitN(line, 4);
            long n, code;
            if (f.size() < 4) { bad("too few fields"); continue; }
            std::string func = canonicalFunc(f[1]);
            if (func.empty()) { bad("unknown function"); continue; }
            if (!parseLong(f[2], n) || n < 0) { bad("bad call number"); continue; }
            // The code is given as a number and is not compared with the ODBC return codes, so a
            // test can ask for one that ODBC does not define.
            if (!parseLong(f[3], code)) { bad("bad return code"); continue; }
            Injection inj;
            inj.kind = Injection::Rc;
            inj.func = func;
            inj.n = n;
            inj.rc = static_cast<short>(code);
            c.injections.push_back(inj);
            // An rc injection is stored without records, so a diag after it is refused rather than
            // attached to an earlier fail or warn.
            lastInjection = -1;
        } else if (word == "unsupported") {
            auto f = splitN(line, 2);
            std::string func = f.size() > 1 ? canonicalFunc(f[1]) : std::string();
            if (func.empty()) { bad("unknown function"); continue; }
            c.unsupported.insert(func);
        } else if (word == "rowcount") {
            auto f = splitN(line, 2);
            long n;
            // Negative counts are accepted, such as the -1 a driver reports when the number of
            // rows is not known. A later rowcount line replaces an earlier one.
            if (f.size() < 2 || !parseLong(f[1], n)) { bad("bad row count"); continue; }
            c.rowcount = n;
        } else if (word == "failvalue") {
            auto f = splitN(line, 4);
            // The value is a single word without spaces, and the message is required here, unlike
            // for fail: "failvalue 42 23000 duplicate key" pairs 42 with state 23000 and the
            // message "duplicate key". Entries add up in file order.
            if (f.size() < 4) { bad("too few fields"); continue; }
            c.failvalues.emplace_back(f[1], makeRecord(f[2], f[3]));
        } else if (word == "paramstatus") {
            auto f = splitN(line, 2);
            if (f.size() < 2 || (f[1] != "each" && f[1] != "none" && f[1] != "whole")) {
                bad("bad parameter status mode");
                continue;
            }
            c.paramstatus = f[1];
        } else if (word == "numcols") {
            auto f = splitN(line, 2);
            long n;
            // Stored apart from the col lines and not checked against them, so the count may
            // differ from the columns defined.
            if (f.size() < 2 || !parseLong(f[1], n)) { bad("bad column count"); continue; }
            c.numcols = n;
        } else if (word == "numparams") {
            auto f = splitN(line, 2);
            long n;
            if (f.size() < 2 || !parseLong(f[1], n)) { bad("bad parameter count"); continue; }
            c.numparams = n;
        } else if (word == "paramtype") {
            // paramtype <marker> <type> <precision> <scale> <nullable>
            auto f = splitN(line, 6);
            long ipar, type, prec, scale, nullable;
            // Markers count from 1, as ODBC numbers parameters. Unlike col, this directive needs
            // all its fields, and || stops at the first bad one, so the variables are used below
            // only once all are set.
            if (f.size() < 6 || !parseLong(f[1], ipar) || ipar < 1 || !parseLong(f[2], type) ||
                !parseLong(f[3], prec) || !parseLong(f[4], scale) || !parseLong(f[5], nullable)) {
                bad("bad parameter type");
                continue;
            }
            ColDef d;
            d.type = static_cast<short>(type);
            d.precision = static_cast<unsigned long>(prec);
            d.scale = static_cast<short>(scale);
            d.nullable = static_cast<short>(nullable);
            // Keyed by marker, so markers may come in any order and with gaps; a second line for
            // the same marker replaces the first.
            c.paramtypes[static_cast<int>(ipar)] = d;
        } else if (word == "claimlength") {
            auto f = splitN(line, 2);
            long n;
            if (f.size() < 2 || !parseLong(f[1], n) || n < 0) { bad("bad length"); continue; }
            c.claimlength = n;
        } else if (word == "boundlength") {
            auto f = splitN(line, 2);
            long n;
            if (f.size() < 2 || !parseLong(f[1], n) || n < 0) { bad("bad length"); continue; }
            c.boundlength = n;
        } else if (word == "nototal" && line == word) {
            c.nototal = true;
        } else if (word == "refusedisconnect" && line == word) {
            c.refusedisconnect = true;
        } else if (word == "info") {
            auto f = splitN(line, 4);
            long type;
            if (f.size() < 3 || !parseLong(f[1], type)) { bad("bad information type"); continue; }
            InfoAnswer a;
            // The value is the rest of the line, spaces included. Left out, it is an empty text
            // for kind text, but an error for u16 and u32, since parseULong refuses an empty
            // string.
            std::string value = f.size() > 3 ? f[3] : std::string();
            if (f[2] == "text") {
                a.kind = InfoAnswer::Text;
                a.text = value;
            } else if (f[2] == "u16" || f[2] == "u32") {
                a.kind = f[2] == "u16" ? InfoAnswer::U16 : InfoAnswer::U32;
                if (!parseULong(value, a.num)) { bad("bad number"); continue; }
            } else {
                bad("kind must be u16, u32 or text");
                continue;
            }
            c.info[static_cast<int>(type)] = a;
        } else if (word == "infocutlength" && line == word) {
            c.infocutlength = true;
        } else if (word == "connopt") {
            auto f = splitN(line, 3);
            long opt;
            if (f.size() < 2 || !parseLong(f[1], opt)) { bad("bad option"); continue; }
            // An option without a value is stored with an empty string, so it still has an entry
            // in the map.
            c.connopt[static_cast<int>(opt)] = f.size() > 2 ? f[2] : std::string();
        } else if (word == "nativesql") {
            // 10 is the length of "nativesql" plus its separator. The rest is taken as it stands,
            // further spaces included: "nativesql  X" gives a space and X. The bare word gives an
            // empty prefix.
            c.nativePrefix = line.size() > 10 ? line.substr(10) : std::string();
        } else {
            // A line that starts with a space or tab also lands here, because its first word is
            // then empty.
            bad("unknown directive");
        }
    }
    return c;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads the same as an empty one; a caller that must tell them
    // apart has to check for itself.
    if (!in)
        return std::string();
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---------------------------------------------------------------- connection strings

namespace {

std::string trim(const std::string& s)
{
    // The carriage return is included so that a line from a file with CRLF endings compares equal
    // once getline has removed the newline. Once b is found, e exists too, so the length below is
    // at least 1.
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

} // namespace

std::optional<std::string> connAttr(const std::string& connStr, const std::string& key)
{
    size_t pos = 0;
    while (pos < connStr.size()) {
        size_t eq = connStr.find('=', pos);
        if (eq == std::string::npos)
            break;
        // The key is trimmed and later compared without case; the value is returned with its
        // blanks.
        std::string k = trim(connStr.substr(pos, eq - pos));
        std::string v;
        size_t next;
        size_t vs = eq + 1;
        // A brace directly after the = lets the value hold semicolons and equals signs: in
        // "PWD={a;b=c};UID=x" the value is a;b=c. It ends at the first closing brace, and whatever
        // stands between that and the next semicolon is ignored. Without a closing brace the rest
        // of the string is the value.
        if (vs < connStr.size() && connStr[vs] == '{') {
            size_t close = connStr.find('}', vs + 1);
            if (close == std::string::npos) {
                v = connStr.substr(vs + 1);
                next = connStr.size();
            } else {
                v = connStr.substr(vs + 1, close - vs - 1);
                size_t semi = connStr.find(';', close);
                next = semi == std::string::npos ? connStr.size() : semi + 1;
            }
        } else {
            size_t semi = connStr.find(';', vs);
            v = connStr.substr(vs, semi == std::string::npos ? std::string::npos : semi - vs);
            // Just past the semicolon: in "A=1;B=2" the first pair ends at 3 and the next search
            // starts at 4. Without a semicolon, next is the length and the loop ends.
            next = semi == std::string::npos ? connStr.size() : semi + 1;
        }
        // The first match wins when a key is repeated. "KEY=" gives an empty string, which differs
        // from the nullopt of an absent key.
        if (strcasecmp(k.c_str(), key.c_str()) == 0)
            return v;
        pos = next;
    }
    return std::nullopt;
}

namespace {

std::optional<std::string> iniValue(const std::string& file, const std::string& section,
                                    const std::string& key)
{
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        std::string t = trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';')
            continue;
        if (t[0] == '[') {
            size_t close = t.find(']');
            // The count is close - 1 because the name starts at index 1: in "[test]" close is 5
            // and 4 characters are taken. A header without its closing bracket uses the rest of
            // the line.
            std::string name = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            // Recomputed at every header, so keys of other sections are ignored, and a section
            // that appears twice is searched in both places until the key is found.
            inSection = strcasecmp(name.c_str(), section.c_str()) == 0;
            continue;
        }
        if (!inSection)
            continue;
        // Splits at the first =, so the value may contain more of them. A comment after a value on
        // the same line is not removed and becomes part of it.
        size_t eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        if (strcasecmp(trim(t.substr(0, eq)).c_str(), key.c_str()) == 0)
            return trim(t.substr(eq + 1));
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> dsnControl(const std::string& dsn)
{
    // The user's file takes precedence. The search moves on to the system file when the variable
    // is unset, the file cannot be opened, or it has no CONTROL for this data source; an empty
    // CONTROL= counts as found and stops it.
    if (const char* user = std::getenv("ODBCINI")) {
        if (auto v = iniValue(user, dsn, "CONTROL"))
            return v;
    }
    // ODBCSYSINI names a directory, not a file, so the file name is appended to it as it is to the
    // default /etc.
    const char* sys = std::getenv("ODBCSYSINI");
    std::string sysFile = std::string(sys != nullptr ? sys : "/etc") + "/odbc.ini";
    return iniValue(sysFile, dsn, "CONTROL");
}

} // namespace fault
