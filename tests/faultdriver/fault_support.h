// Support code of the fault-injecting ODBC 2 test driver: Tcl list quoting,
// the call log, the control file and the odbc.ini lookup.
#ifndef FAULT_SUPPORT_H
#define FAULT_SUPPORT_H

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fault {

// Quotes s as one element of a Tcl list, on one line (no raw newline or
// control character), so that `lindex` gives s back byte for byte.
std::string tclElem(const std::string& s);

// Builds one log line: the function name followed by key/value pairs.
class LogLine {
public:
    explicit LogLine(const char* func) : line_(func) {}
    LogLine& raw(const char* key, const std::string& value);   // value quoted as an element
    LogLine& num(const char* key, long long value);
    LogLine& text(const char* key, const std::string& value);  // "=" + value
    LogLine& nul(const char* key);                             // the word NULL
    // Text argument given as pointer and length (SQL_NTS or a byte count).
    LogLine& arg(const char* key, const unsigned char* p, long len);
    // Writes the line with "rc <rc>" appended; returns rc.
    short done(short rc);
    const std::string& str() const { return line_; }

private:
    std::string line_;
};

// Appends one line to the file named by FAULT_LOG (nothing when unset).
void writeLog(const std::string& line);

// Text of an ODBC string argument; len is SQL_NTS or a byte count.
std::string argText(const unsigned char* p, long len);

struct Record {
    std::string state;
    long native = 0;
    std::string msg;
};

struct Injection {
    enum Kind { Fail, Warn, Rc } kind = Fail;
    std::string func;
    long n = 0;       // 0: every call
    short rc = -1;    // for Rc
    std::vector<Record> records;
};

struct ColDef {
    std::string name;
    short type = 12;
    unsigned long precision = 255;
    short scale = 0;
    short nullable = 1;
};

using Value = std::optional<std::string>;   // nullopt is SQL NULL
using Row = std::vector<Value>;

struct InfoAnswer {
    enum Kind { U16, U32, Text } kind = Text;
    unsigned long num = 0;
    std::string text;
};

// A further result set of a statement, after the first (SQLMoreResults).
struct ResultDef {
    std::vector<ColDef> cols;
    std::vector<Row> rows;
};

struct Control {
    std::vector<Injection> injections;
    std::set<std::string> unsupported;   // canonical function names
    long rowcount = 0;
    std::vector<ColDef> cols;
    std::vector<Row> rows;
    std::vector<ResultDef> more;         // result sets after the first, in order
    bool nototal = false;
    bool refusedisconnect = false;
    std::optional<long> numcols;         // what SQLNumResultCols reports instead
    std::optional<long> numparams;       // what SQLNumParams reports instead
    std::map<int, ColDef> paramtypes;    // what SQLDescribeParam reports, by marker
    std::optional<long long> claimlength; // indicator of a truncated SQLGetData
    std::optional<long long> boundlength; // indicator of a value cut to its bound column
    std::map<int, InfoAnswer> info;
    bool infocutlength = false;          // a cut SQLGetInfo text reports the length written
    std::map<int, std::string> connopt;  // raw text; numeric options parse it
    std::optional<std::string> nativePrefix;
    // failvalue: a parameter set holding this text fails with the record.
    std::vector<std::pair<std::string, Record>> failvalues;
    // paramstatus: "each" (default), "none" (no status array), "whole".
    std::string paramstatus = "each";
    std::vector<std::string> errors;     // directives that could not be parsed
};

// Parses a whole control file.
Control parseControl(const std::string& content);

// The functions this driver exports, with their SQL_API_ identifiers.
struct FuncInfo {
    const char* name;
    int api;
};
const std::vector<FuncInfo>& functions();

// Canonical name of an exported function ("sqlfetch" -> "SQLFetch"), or "".
std::string canonicalFunc(const std::string& name);

// Whole content of a file; "" when it cannot be read.
std::string readFile(const std::string& path);

// Value of key (case-insensitive) in a connection string "k=v;k={v};...".
std::optional<std::string> connAttr(const std::string& connStr, const std::string& key);

// CONTROL attribute of a data source in the user or system odbc.ini.
std::optional<std::string> dsnControl(const std::string& dsn);

} // namespace fault

#endif
