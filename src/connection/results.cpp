/*
 * results.cpp --
 *
 *	get_results: delivers the outcome of an executed statement. A
 *	statement without result columns gives its row count; a result set
 *	replaces the result array, row 0 describing the columns and rows 1
 *	onward holding the values, and gives "rows cols".
 */

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "pelmara.h"

/*
 * Buffers of bound result columns (see delivery::bind_columns), indexed
 * by column number. Owned by the connection's record from the moment the
 * first column is bound, since only a successful unbind, or the drop of
 * the statement, tells that the driver writes into them no more.
 */
struct column_buffers {
    struct column {
        SQLSMALLINT ctype = SQL_C_CHAR; /* SQL_C_CHAR, SQL_C_BINARY or SQL_C_TIMESTAMP */
        SQLLEN size = 0;                /* bytes of text or binary data */
        SQLLEN indicator = 0;
        TIMESTAMP_STRUCT ts{};
        std::unique_ptr<char[]> text;
        SQLLEN wanted = 0; /* a larger buffer to bind before the next fetch */
    };
    explicit column_buffers(int cols) : columns(static_cast<size_t>(cols) + 1) {}
    std::vector<column> columns;
};

void free_column_buffers(column_buffers *buffers) noexcept
{
    delete buffers;
}

namespace {

/* Size of the text buffer: a value up to 2599 bytes needs no other storage. */
const SQLLEN text_buffer_size = 2600;

/* Largest column name buffer: SQLDescribeCol's sizes are 16 bits wide. */
const SQLSMALLINT max_name_size = 32767;

/* The text that stands for a NULL value. */
const char null_value[] = "null";

bool is_datetime(SQLSMALLINT type)
{
    return type == SQL_DATE || type == SQL_TIME || type == SQL_TIMESTAMP;
}

bool is_binary(SQLSMALLINT type)
{
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

/*
 * How a column's values are read: as the driver's text (SQL_C_CHAR), as
 * a date and time (SQL_C_TIMESTAMP, shown as {ts '...'}), or as the bytes
 * of a binary value (SQL_C_BINARY, a byte array), where the form asks
 * for bytes.
 */
enum value_kind : unsigned char { TEXT_VALUE, TIMESTAMP_VALUE, BYTES_VALUE };

value_kind kind_of(SQLSMALLINT type, bool binary_bytes)
{
    if (is_datetime(type)) {
        return TIMESTAMP_VALUE;
    }
    return binary_bytes && is_binary(type) ? BYTES_VALUE : TEXT_VALUE;
}

/* True when SQLGetData left more of a character value to read. */
bool truncated(SQLRETURN rc, SQLLEN cb, SQLLEN bufsize)
{
    return rc == SQL_SUCCESS_WITH_INFO && (cb == SQL_NO_TOTAL || cb >= bufsize);
}

/* Result sets up to this many columns keep their column table on the stack. */
const int fixed_columns = 64;

const char negative_columns[] = "driver reported a negative number of result columns";

/*
 * Large results. The first rows of every result are read one value at a
 * time with SQLGetData and stored one element at a time, as a small
 * result needs nothing else. A result that goes on past them switches,
 * where the driver allows it, to columns bound to buffers (one SQLFetch
 * fills a row's values), and, where no script can watch the array being
 * filled, to stores of batch_elements elements at a time through Tcl's
 * own `array set`, which finds the array once per batch instead of once
 * per element (delivery::fetch_rows). A batch's lists stay small enough
 * for Tcl's own allocator, which reuses their memory exactly; larger
 * ones, from the C library's, left a little of the process's memory
 * unused batch after batch.
 */
const std::int64_t first_rows = 32;
const size_t batch_elements = 512;

/*
 * A text column's first buffer: four bytes for each character the driver
 * declares, within these bounds. A value that does not fit is read again
 * whole with SQLGetData, and the column's buffer grows for the rows after
 * it, up to the largest size.
 */
const SQLLEN smallest_bound_size = 32;
const SQLLEN first_bound_limit = 512;
const SQLLEN largest_bound_size = 65536;

SQLLEN first_bound_size(SQLULEN precision)
{
    if (precision >= static_cast<SQLULEN>(first_bound_limit / 4)) {
        return first_bound_limit;
    }
    return std::max(smallest_bound_size, static_cast<SQLLEN>(precision) * 4 + 1);
}

/*
 * Tcl's own implementations of `array set` and `info cmdcount`, taken
 * once per process from a fresh interpreter: a script may rename or
 * redefine those commands in its own interpreter, but not what Tcl's
 * library does. Called directly, neither runs as a command: no execution
 * trace, limit or cancellation applies to it, as none applies to a store
 * through Tcl_ObjSetVar2. Null when Tcl has no such command.
 */
struct tcl_builtins {
    Tcl_ObjCmdProc *array_set = nullptr;
    Tcl_ObjCmdProc *cmdcount = nullptr;
};

const tcl_builtins &builtins()
{
    static const tcl_builtins found = [] {
        tcl_builtins b;
        Tcl_Interp *fresh = Tcl_CreateInterp();
        Tcl_CmdInfo info;
        /* Only commands that need no data of the interpreter they were made in. */
        if (Tcl_GetCommandInfo(fresh, "::tcl::array::set", &info) && info.isNativeObjectProc &&
            info.objClientData == nullptr) {
            b.array_set = info.objProc;
        }
        if (Tcl_GetCommandInfo(fresh, "::tcl::info::cmdcount", &info) && info.isNativeObjectProc &&
            info.objClientData == nullptr) {
            b.cmdcount = info.objProc;
        }
        Tcl_DeleteInterp(fresh);
        return b;
    }();
    return found;
}

/*
 * The number of commands the interpreter has run, or -1 when it cannot be
 * told. word stands in as the command's own name, which `info cmdcount`
 * reads only for a usage message that one word never gives. The count is
 * left as the interpreter's result, which get_results sets on every way
 * out.
 */
std::int64_t command_count(Tcl_Interp *interp, Tcl_Obj *word)
{
    Tcl_ObjCmdProc *count = builtins().cmdcount;
    Tcl_WideInt n = -1;
    if (count != nullptr && count(nullptr, interp, 1, &word) == TCL_OK &&
        Tcl_GetWideIntFromObj(nullptr, Tcl_GetObjResult(interp), &n) != TCL_OK) {
        n = -1;
    }
    return n;
}

/*
 * An object reference held for the length of a scope (none for null).
 */
class held_obj {
  public:
    explicit held_obj(Tcl_Obj *obj) : obj(obj)
    {
        if (obj != nullptr) {
            Tcl_IncrRefCount(obj);
        }
    }
    ~held_obj()
    {
        if (obj != nullptr) {
            Tcl_DecrRefCount(obj);
        }
    }
    held_obj(const held_obj &) = delete;
    held_obj &operator=(const held_obj &) = delete;
    Tcl_Obj *get() const { return obj; }
    /* Holds another object instead (or none). */
    void reset(Tcl_Obj *other)
    {
        if (other != nullptr) {
            Tcl_IncrRefCount(other);
        }
        if (obj != nullptr) {
            Tcl_DecrRefCount(obj);
        }
        obj = other;
    }

  private:
    Tcl_Obj *obj;
};

/*
 * Objects that every result of an interpreter can share, kept with the
 * interpreter and released when it is deleted: the name of the result
 * array, the keys of rows 0 and 1 for the first columns (all the keys a
 * small result has, so that a statement run in a loop makes no key
 * objects at all) and the text "null". Keys are values like any other;
 * the array's hash table holds a reference to each key it uses. The
 * counts of how results were delivered live here too (delivery_counters).
 */
const int cached_rows = 2;
const int cached_cols = 32;
const char shared_objects_key[] = "pelmara::results";

struct shared_objects {
    struct delivery_counts {
        Tcl_WideInt elements; /* values of rows stored one at a time */
        Tcl_WideInt batched;  /* values stored in batches */
        Tcl_WideInt batches;  /* batches stored */
        Tcl_WideInt bound;    /* results read from bound columns */
    } counts;
    Tcl_Obj *array_name;
    const char *array_text;          /* the name array_name was made from */
    Tcl_Obj *null_obj;
    Tcl_Obj *keys[cached_rows][cached_cols + 1];
};

void release_shared_objects(ClientData data, Tcl_Interp *)
{
    shared_objects *shared = static_cast<shared_objects *>(data);
    if (shared->array_name != nullptr) {
        Tcl_DecrRefCount(shared->array_name);
    }
    Tcl_DecrRefCount(shared->null_obj);
    for (auto &row : shared->keys) {
        for (Tcl_Obj *key : row) {
            if (key != nullptr) {
                Tcl_DecrRefCount(key);
            }
        }
    }
    Tcl_Free(reinterpret_cast<char *>(shared));
}

shared_objects *objects_of(Tcl_Interp *interp)
{
    void *data = Tcl_GetAssocData(interp, shared_objects_key, nullptr);
    if (data != nullptr) {
        return static_cast<shared_objects *>(data);
    }
    shared_objects *shared = reinterpret_cast<shared_objects *>(Tcl_Alloc(sizeof(shared_objects)));
    std::memset(shared, 0, sizeof *shared);
    shared->null_obj = Tcl_NewStringObj(null_value, sizeof null_value - 1);
    Tcl_IncrRefCount(shared->null_obj);
    Tcl_SetAssocData(interp, shared_objects_key, release_shared_objects, shared);
    return shared;
}

/*
 * The same for the interpreter of a connection, whose commands live in
 * it alone: looked up once, kept in the record. The objects outlive every
 * command of the interpreter (Tcl deletes commands before its associated
 * data).
 */
shared_objects *objects_for(state *st, Tcl_Interp *interp)
{
    if (st->objects == nullptr) {
        st->objects = objects_of(interp);
    }
    return static_cast<shared_objects *>(st->objects);
}

/* The object of the array's name, made again when the record names another. */
Tcl_Obj *array_name_of(shared_objects *shared, const char *name)
{
    if (shared->array_name == nullptr ||
        (shared->array_text != name && std::strcmp(shared->array_text, name) != 0)) {
        if (shared->array_name != nullptr) {
            Tcl_DecrRefCount(shared->array_name);
        }
        shared->array_name = Tcl_NewStringObj(name, -1);
        Tcl_IncrRefCount(shared->array_name);
        shared->array_text = name;
    }
    return shared->array_name;
}

/* Room for the decimal digits of any 64-bit number. */
const size_t decimal_room = std::numeric_limits<std::uint64_t>::digits10 + 1;

/*
 * True when the current scope is a procedure's: an unqualified name that
 * is not yet a variable then becomes a local one. Told by making such a
 * variable and looking for it in the current namespace.
 */
bool in_procedure(Tcl_Interp *interp, const std::string &ns_prefix)
{
    static const char probe[] = "\x01pelmara frame probe";
    Tcl_SetVar2(interp, probe, nullptr, "", 0);
    bool local = Tcl_GetVar2(interp, (ns_prefix + probe).c_str(), nullptr, 0) == nullptr;
    Tcl_UnsetVar2(interp, probe, nullptr, 0);
    return local;
}

/*
 *----------------------------------------------------------------------
 *
 * clear_result_array --
 *
 *	Unsets the result array before a result set is written, and
 *	tells under which name to write it: the variable that
 *	`set sqlres(1,1) x` would write from the current scope.
 *
 *	In a procedure, or in the global namespace, that is the plain
 *	name. Outside a procedure in another namespace, Tcl finds a
 *	global variable when the namespace has none of that name, but
 *	once the global is unset a plain write would create the
 *	namespace's own: the name is qualified there, so that the array
 *	cleared is the array filled.
 *
 * Results:
 *	The name object to write with (refcount 0 when it is new).
 *
 * Side effects:
 *	The variable is unset (its unset traces run).
 *
 *----------------------------------------------------------------------
 */

Tcl_Obj *clear_result_array(Tcl_Interp *interp, shared_objects *shared, const char *name)
{
    Tcl_Namespace *ns = Tcl_GetCurrentNamespace(interp);
    if (ns != Tcl_GetGlobalNamespace(interp)) {
        std::string prefix = std::string(ns->fullName) + "::";
        if (!in_procedure(interp, prefix)) {
            std::string own = prefix + name;
            std::string global = std::string("::") + name;
            if (Tcl_UnsetVar(interp, own.c_str(), 0) != TCL_OK &&
                Tcl_UnsetVar(interp, global.c_str(), 0) == TCL_OK) {
                return Tcl_NewStringObj(global.data(), static_cast<int>(global.size()));
            }
            return Tcl_NewStringObj(own.data(), static_cast<int>(own.size()));
        }
    }
    Tcl_UnsetVar(interp, name, 0);
    return array_name_of(shared, name);
}

/*
 * Writes the decimal digits of value at p, which has decimal_room bytes;
 * returns the end.
 */
inline char *put_decimal(char *p, std::uint64_t value)
{
    return std::to_chars(p, p + decimal_room, value).ptr;
}

/* The same for any sign, as "%lld" writes it, with room for the sign too. */
inline char *put_signed(char *p, std::int64_t value)
{
    return std::to_chars(p, p + decimal_room + 1, value).ptr;
}

/* The two digits of value, below 100, with a leading zero. */
inline char *put_two(char *p, unsigned value)
{
    if (value < 10) {
        *p++ = '0';
    }
    return std::to_chars(p, p + 2, value).ptr;
}

/*
 * What the readers and the stores of one result share: the statement (read
 * from the record at every call: a variable trace may close the connection
 * while the array is being filled, and the record then holds a null handle
 * that ODBC refuses), the array and the text buffers.
 *
 * Every element is stored with Tcl_ObjSetVar2 (or, in batches, Tcl's
 * `array set`): the array's name is one object kept with the interpreter,
 * each key is built in place from the row's prefix "row," and the
 * column's number, and each value object is made from the text with its
 * length. That spares the formatting of every key and the name object and
 * length scans of Tcl_SetVar2 on every value.
 */
struct result_context {
    result_context(state *st, Tcl_Interp *interp, shared_objects *shared, Tcl_Obj *array_name,
                   const result_form &form)
        : st(st), interp(interp), shared(shared), array_name(array_name),
          null_obj(form.null_obj != nullptr ? form.null_obj : shared->null_obj),
          binary_bytes(form.binary_bytes)
    {
    }
    result_context(const result_context &) = delete;
    result_context &operator=(const result_context &) = delete;

    state *st;
    Tcl_Interp *interp;
    shared_objects *shared;
    held_obj array_name; /* held: a trace may delete the interpreter's objects;
                          * null when no array is filled */
    held_obj null_obj;
    bool binary_bytes;   /* binary columns read as byte arrays */
    char buf[text_buffer_size];
    std::string long_text; /* names that overflow buf */
};

/* What the fetch loop knows of each column, from 1. */
struct column_desc {
    SQLSMALLINT type;  /* SQL type */
    value_kind kind;   /* how its values are read */
    SQLLEN bound_size; /* first buffer of a bound text or binary column */
};
typedef small_buffer<column_desc, fixed_columns + 1> column_table;

/*
 * Sets array(key) to value. The caller holds the key; a value object
 * nobody took is freed by Tcl. When Tcl refuses (the name cannot be an
 * array, a write trace raised an error) delivery stops with Tcl's message:
 * rows would otherwise be lost without a word.
 */
inline void store_element(result_context &cx, Tcl_Obj *key, Tcl_Obj *value, int flags = 0)
{
    if (Tcl_ObjSetVar2(cx.interp, cx.array_name.get(), key, value, flags | TCL_LEAVE_ERR_MSG) ==
        nullptr) {
        throw tclError();
    }
}

/*
 * The key "row,col", whose text is key: a shared object for the first
 * rows and columns, else a new one.
 */
inline Tcl_Obj *key_obj(shared_objects *shared, std::int64_t row, int col, const char *key,
                        size_t key_len)
{
    if (row < cached_rows && col <= cached_cols) {
        Tcl_Obj *&cached = shared->keys[row][col];
        if (cached == nullptr) {
            cached = Tcl_NewStringObj(key, static_cast<int>(key_len));
            Tcl_IncrRefCount(cached);
        }
        return cached;
    }
    return Tcl_NewStringObj(key, static_cast<int>(key_len));
}

/*
 * {ts 'YYYY-MM-DD hh:mm:ss'}, as "{ts '%4d-%02d-%02d %02d:%02d:%02d'}" makes
 * it; fields outside the usual ranges go through the format itself. buf
 * has room for either.
 */
Tcl_Obj *timestamp_text(const TIMESTAMP_STRUCT &ts, char *buf, size_t size)
{
    if (ts.year < 1000 || ts.year > 9999 || ts.month > 99 || ts.day > 99 || ts.hour > 99 ||
        ts.minute > 99 || ts.second > 99) {
        int n = std::snprintf(buf, size, "{ts '%4d-%02d-%02d %02d:%02d:%02d'}", ts.year, ts.month,
                              ts.day, ts.hour, ts.minute, ts.second);
        return Tcl_NewStringObj(buf, n);
    }
    char *p = buf;
    std::memcpy(p, "{ts '", 5);
    p += 5;
    p = put_two(p, static_cast<unsigned>(ts.year) / 100);
    p = put_two(p, static_cast<unsigned>(ts.year) % 100);
    *p++ = '-';
    p = put_two(p, ts.month);
    *p++ = '-';
    p = put_two(p, ts.day);
    *p++ = ' ';
    p = put_two(p, ts.hour);
    *p++ = ':';
    p = put_two(p, ts.minute);
    *p++ = ':';
    p = put_two(p, ts.second);
    *p++ = '\'';
    *p++ = '}';
    return Tcl_NewStringObj(buf, static_cast<int>(p - buf));
}

/*
 * Readers. A reader gives the value of a column in the row just fetched
 * (value), as a new object or the shared "null", and is told when a row
 * is done (row_done). Both readers give the same texts for the same
 * values: the conversions are the driver's own, to SQL_C_CHAR for text
 * and SQL_C_TIMESTAMP for dates and times, either way.
 */

/*
 * Reads each value with SQLGetData: every row of a small result, the first
 * rows of every result, and all of a result whose columns cannot be bound.
 * A value that the driver cannot convert fails on its own, after the
 * row's values before it were stored.
 */
class getdata_reader {
  public:
    getdata_reader(result_context &cx, column_table &columns) : cx(cx), columns(columns) {}
    getdata_reader(const getdata_reader &) = delete;
    getdata_reader &operator=(const getdata_reader &) = delete;

    Tcl_Obj *value(SQLUSMALLINT col, SQLRETURN)
    {
        switch (columns[col].kind) {
        case TIMESTAMP_VALUE:
            return timestamp_value(col);
        case BYTES_VALUE:
            return bytes_value(col);
        default:
            return text_value(col);
        }
    }
    void row_done() {}
    Tcl_Obj *text_value(SQLUSMALLINT col);
    Tcl_Obj *bytes_value(SQLUSMALLINT col);

  private:
    Tcl_Obj *timestamp_value(SQLUSMALLINT col);
    Tcl_Obj *long_text_value(SQLUSMALLINT col, SQLLEN cb);

    result_context &cx;
    column_table &columns;
};

Tcl_Obj *getdata_reader::timestamp_value(SQLUSMALLINT col)
{
    TIMESTAMP_STRUCT ts;
    SQLLEN cb = 0;
    if (!sql_ok(SQLGetData(cx.st->hstmt, col, SQL_C_TIMESTAMP, &ts, sizeof ts, &cb))) {
        throw sqlError(SQLERR_CLOSE_CURSOR);
    }
    if (cb == SQL_NULL_DATA) {
        return cx.null_obj.get();
    }
    return timestamp_text(ts, cx.buf, sizeof cx.buf);
}

/*
 * The value as the driver converted it to text, up to its terminator, in
 * Tcl's form.
 */
Tcl_Obj *getdata_reader::text_value(SQLUSMALLINT col)
{
    SQLLEN cb = 0;
    SQLRETURN rc = SQLGetData(cx.st->hstmt, col, SQL_C_CHAR, cx.buf, sizeof cx.buf, &cb);
    if (!sql_ok(rc)) {
        throw sqlError(SQLERR_CLOSE_CURSOR);
    }
    if (cb == SQL_NULL_DATA) {
        return cx.null_obj.get();
    }
    if (truncated(rc, cb, sizeof cx.buf)) {
        return long_text_value(col, cb);
    }
    /* Up to the terminator, and never past the text the driver reported. */
    size_t limit = (cb >= 0 && cb < static_cast<SQLLEN>(sizeof cx.buf))
                       ? static_cast<size_t>(cb)
                       : sizeof cx.buf - 1;
    return tcl_text_obj(cx.buf, strnlen(cx.buf, limit));
}

/*
 * A character value longer than buf, whose first part buf holds. The rest
 * is read with further SQLGetData calls straight into the value's object,
 * sized by the length the driver reported, or in growing pieces when it
 * could not tell. The object's memory is asked for without letting Tcl
 * panic, so a value larger than the memory at hand, or than a Tcl string
 * can hold, is an error (the cursor is then closed).
 */
Tcl_Obj *getdata_reader::long_text_value(SQLUSMALLINT col, SQLLEN cb)
{
    size_t have = sizeof cx.buf - 1;
    SQLLEN remaining = (cb == SQL_NO_TOTAL) ? SQL_NO_TOTAL : cb - static_cast<SQLLEN>(have);
    size_t first_room = (remaining == SQL_NO_TOTAL) ? 2 * have : static_cast<size_t>(cb);
    Tcl_Obj *obj = attempt_text_obj(first_room);
    unclaimed_obj guard(obj);
    char *bytes = obj->bytes;
    std::memcpy(bytes, cx.buf, have);
    size_t room = first_room;
    while (remaining == SQL_NO_TOTAL || remaining > 0) {
        size_t want = (remaining == SQL_NO_TOTAL) ? have + 1 : static_cast<size_t>(remaining) + 1;
        if (have + want > room + 1) {
            room = have + want - 1;
            bytes = grow_text_obj(obj, room);
        }
        SQLLEN piece = 0;
        SQLRETURN rc = SQLGetData(cx.st->hstmt, col, SQL_C_CHAR, bytes + have,
                                  static_cast<SQLLEN>(want), &piece);
        if (rc == SQL_NO_DATA_FOUND) {
            break;
        }
        if (!sql_ok(rc)) {
            throw sqlError(SQLERR_CLOSE_CURSOR);
        }
        if (truncated(rc, piece, static_cast<SQLLEN>(want))) {
            have += want - 1;
            remaining =
                (piece == SQL_NO_TOTAL) ? SQL_NO_TOTAL : piece - static_cast<SQLLEN>(want - 1);
            continue;
        }
        /* Up to the terminator, and never past the piece the driver reported. */
        size_t limit = (piece >= 0 && static_cast<size_t>(piece) < want)
                           ? static_cast<size_t>(piece)
                           : want - 1;
        have += strnlen(bytes + have, limit);
        break;
    }
    if (!same_in_both_forms(bytes, have)) {
        return converted_text_obj(bytes, have);
    }
    grow_text_obj(obj, have);
    return guard.claim();
}

/*
 * A new byte array of the given bytes. Tcl's allocator would end the
 * process when the memory is not there: it is asked first, without
 * panicking, so that a value too large is an error like a long text.
 */
Tcl_Obj *attempt_bytes_obj(const char *bytes, size_t length)
{
    if (length > max_tcl_length) {
        throw tclError(too_long_message);
    }
    if (length > 65536) {
        void *probe = Tcl_AttemptAlloc(static_cast<Tcl_Size>(length) + 1);
        if (probe == nullptr) {
            throw std::bad_alloc();
        }
        Tcl_Free(static_cast<char *>(probe));
    }
    return Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char *>(bytes),
                               static_cast<Tcl_Size>(length));
}

/*
 * The bytes of a binary value as the driver holds them, whole however
 * long: the first part into buf, the rest in further SQLGetData calls,
 * sized by the length the driver reported, or doubling when it cannot
 * tell. A piece is cut when the driver warns and reports more than it
 * wrote, cannot tell, or reports exactly the buffer's size (a driver that
 * reports the cut length); one more call, answered SQL_NO_DATA, then
 * tells the end.
 */
Tcl_Obj *getdata_reader::bytes_value(SQLUSMALLINT col)
{
    SQLLEN cb = 0;
    const SQLLEN first = sizeof cx.buf;
    SQLRETURN rc = SQLGetData(cx.st->hstmt, col, SQL_C_BINARY, cx.buf, first, &cb);
    if (!sql_ok(rc)) {
        throw sqlError(SQLERR_CLOSE_CURSOR);
    }
    if (cb == SQL_NULL_DATA) {
        return cx.null_obj.get();
    }
    bool cut = rc == SQL_SUCCESS_WITH_INFO && (cb == SQL_NO_TOTAL || cb >= first);
    if (!cut) {
        return attempt_bytes_obj(cx.buf, cb >= 0 && cb < first ? static_cast<size_t>(cb)
                                                                : static_cast<size_t>(first));
    }
    std::string bytes(cx.buf, static_cast<size_t>(first));
    SQLLEN remaining = (cb == SQL_NO_TOTAL || cb <= first) ? SQL_NO_TOTAL : cb - first;
    for (;;) {
        size_t want = remaining == SQL_NO_TOTAL ? bytes.size() : static_cast<size_t>(remaining);
        if (want == 0) {
            break;
        }
        if (bytes.size() + want > max_tcl_length) {
            throw tclError(too_long_message);
        }
        size_t have = bytes.size();
        bytes.resize(have + want);
        SQLLEN piece = 0;
        rc = SQLGetData(cx.st->hstmt, col, SQL_C_BINARY, &bytes[have], static_cast<SQLLEN>(want),
                        &piece);
        if (rc == SQL_NO_DATA_FOUND) {
            bytes.resize(have);
            break;
        }
        if (!sql_ok(rc)) {
            throw sqlError(SQLERR_CLOSE_CURSOR);
        }
        if (rc == SQL_SUCCESS_WITH_INFO &&
            (piece == SQL_NO_TOTAL || piece >= static_cast<SQLLEN>(want))) {
            remaining = (piece == SQL_NO_TOTAL || piece <= static_cast<SQLLEN>(want))
                            ? SQL_NO_TOTAL
                            : piece - static_cast<SQLLEN>(want);
            continue;
        }
        bytes.resize(have + (piece >= 0 && static_cast<size_t>(piece) < want
                                 ? static_cast<size_t>(piece)
                                 : want));
        break;
    }
    return attempt_bytes_obj(bytes.data(), bytes.size());
}

/*
 *----------------------------------------------------------------------
 *
 * bound_reader --
 *
 *	Reads the values of a row from the buffers bound to its columns,
 *	which SQLFetch filled: text columns as SQL_C_CHAR into buffers of
 *	first_bound_size, date and time columns as SQL_C_TIMESTAMP. A text
 *	too long for its buffer is read again whole with SQLGetData, which
 *	starts at a bound column's first byte (SQL_GD_BOUND), and its
 *	column's buffer grows before the next fetch.
 *
 *	Where this differs from getdata_reader: SQLFetch converts every
 *	bound column of the row, so a date that the driver cannot convert
 *	fails the fetch of its row, and none of that row's values is
 *	stored, where reading value by value stores the row's values before
 *	it. And no value needs an ODBC call that would fail once a trace
 *	has closed the connection, so the reader checks for that itself.
 *
 *----------------------------------------------------------------------
 */

class bound_reader {
  public:
    bound_reader(result_context &cx, getdata_reader &again, column_buffers *bound, int cols)
        : cx(cx), again(again), bound(bound), cols(cols)
    {
    }
    bound_reader(const bound_reader &) = delete;
    bound_reader &operator=(const bound_reader &) = delete;

    Tcl_Obj *value(SQLUSMALLINT col, SQLRETURN fetched);
    void row_done();

  private:
    /*
     * Asks for a larger buffer for a column whose value of length cb
     * (SQL_NO_TOTAL: unknown) overflowed it, bound after the row.
     */
    static void want_larger(column_buffers::column &c, SQLLEN cb)
    {
        if (c.size < largest_bound_size) {
            SQLLEN want = (cb == SQL_NO_TOTAL || cb < c.size) ? 2 * c.size
                          : cb >= largest_bound_size                ? largest_bound_size
                                                                    : cb + 1;
            c.wanted = std::min(std::max(want, 2 * c.size), largest_bound_size);
        }
    }

    result_context &cx;
    getdata_reader &again; /* for values that overflow their buffers */
    column_buffers *bound;
    int cols;
};

/*
 * The value of a bound column in the row just fetched (fetched: what
 * SQLFetch returned), in Tcl's form: as getdata_reader makes it from
 * SQLGetData.
 */
Tcl_Obj *bound_reader::value(SQLUSMALLINT col, SQLRETURN fetched)
{
    if (cx.st->hstmt == SQL_NULL_HSTMT) {
        /* A trace deleted the connection: the error SQLGetData would meet. */
        throw sqlError(SQLERR_CLOSE_CURSOR);
    }
    column_buffers::column &c = bound->columns[col];
    SQLLEN cb = c.indicator;
    if (cb == SQL_NULL_DATA) {
        return cx.null_obj.get();
    }
    if (c.ctype == SQL_C_TIMESTAMP) {
        return timestamp_text(c.ts, cx.buf, sizeof cx.buf);
    }
    if (c.ctype == SQL_C_BINARY) {
        /* No terminator: a value may fill its buffer exactly. */
        if (cb == SQL_NO_TOTAL || cb > c.size || (fetched == SQL_SUCCESS_WITH_INFO && cb == c.size)) {
            want_larger(c, cb);
            return again.bytes_value(col);
        }
        return attempt_bytes_obj(c.text.get(), cb >= 0 ? static_cast<size_t>(cb) : 0);
    }
    /*
     * Cut when the driver says the value is longer than the buffer, or
     * cannot tell; and when it fills the buffer exactly in a row that
     * came with a warning, for a driver that reports the cut length.
     * The length a driver reports may be anything up to the largest
     * SQLLEN: it is compared, never added to.
     */
    if (cb == SQL_NO_TOTAL || cb >= c.size ||
        (fetched == SQL_SUCCESS_WITH_INFO && cb == c.size - 1)) {
        want_larger(c, cb);
        return again.text_value(col);
    }
    size_t limit = cb >= 0 ? static_cast<size_t>(cb) : static_cast<size_t>(c.size) - 1;
    return tcl_text_obj(c.text.get(), strnlen(c.text.get(), limit));
}

/*
 * Binds a larger buffer for each column whose value overflowed in the row
 * just delivered, before the next fetch. A refused binding leaves the old
 * one in place.
 */
void bound_reader::row_done()
{
    for (int col = 1; col <= cols; col++) {
        column_buffers::column &c = bound->columns[static_cast<size_t>(col)];
        if (c.wanted <= c.size) {
            continue;
        }
        std::unique_ptr<char[]> larger(new char[static_cast<size_t>(c.wanted)]);
        if (sql_ok(SQLBindCol(cx.st->hstmt, static_cast<SQLUSMALLINT>(col), c.ctype,
                              larger.get(), c.wanted, &c.indicator))) {
            c.text = std::move(larger);
            c.size = c.wanted;
        }
        c.wanted = 0;
    }
}

/*
 * Stores. A store puts the values of rows 1 onward where the script will
 * find them: begin_row(row) before a row's values, put(col, value) for
 * each in order of columns, end_row() after them, which tells whether to
 * go on fetching, and finish() once no more rows come, when the result
 * ends and when delivery stops on a failure, so that what was put is
 * where it belongs before the failure is reported. A store that refuses
 * a value throws tclError with Tcl's message. The array's stores
 * (element_store, batch_store) fill the result array; row_list_store
 * makes a list of rows, loop_store hands each row to a script.
 */

/* The keys "row,col" of the current row, built in place. */
class array_keys {
  public:
    explicit array_keys(shared_objects *shared) : shared(shared) {}
    void begin_row(std::int64_t row)
    {
        this->row = row;
        after_comma = put_decimal(text, static_cast<std::uint64_t>(row));
        *after_comma++ = ',';
    }
    Tcl_Obj *key(int col)
    {
        char *end = put_decimal(after_comma, static_cast<std::uint64_t>(col));
        return key_obj(shared, row, col, text, static_cast<size_t>(end - text));
    }

  private:
    shared_objects *shared;
    std::int64_t row = 0;
    char text[48];
    char *after_comma = text;
};

/*
 * Stores each value at once with Tcl_ObjSetVar2: the first rows of every
 * result, and every row where a script may be watching the array.
 */
class element_store {
  public:
    explicit element_store(result_context &cx) : cx(cx), keys(cx.shared) {}
    void begin_row(std::int64_t row) { keys.begin_row(row); }
    void put(int col, Tcl_Obj *value)
    {
        held_obj key(keys.key(col)); /* a refused store throws */
        store_element(cx, key.get(), value);
        cx.shared->counts.elements++;
    }
    bool end_row() { return true; }
    void finish() {}

  private:
    result_context &cx;
    array_keys keys;
};

/*
 * Stores values batch_elements at a time with Tcl's own `array set` in
 * the current scope, in the order they were read. Its store of each
 * element is that of Tcl_ObjSetVar2; when it fails, the elements before
 * stay and delivery stops with Tcl's message.
 */
class batch_store {
  public:
    explicit batch_store(result_context &cx) : cx(cx), keys(cx.shared)
    {
        pending.reserve(2 * batch_elements);
    }
    ~batch_store() { release_pending(); }
    batch_store(const batch_store &) = delete;
    batch_store &operator=(const batch_store &) = delete;

    void begin_row(std::int64_t row) { keys.begin_row(row); }
    bool end_row() { return true; }
    void put(int col, Tcl_Obj *value)
    {
        Tcl_Obj *key = keys.key(col);
        Tcl_IncrRefCount(key);
        Tcl_IncrRefCount(value);
        pending.push_back(key);
        pending.push_back(value);
        if (pending.size() >= 2 * batch_elements) {
            finish();
        }
    }
    void finish();

  private:
    void release_pending() noexcept
    {
        for (Tcl_Obj *obj : pending) {
            Tcl_DecrRefCount(obj);
        }
        pending.clear();
    }

    result_context &cx;
    array_keys keys;
    std::vector<Tcl_Obj *> pending; /* key, value, key, ...: one reference each */
};

void batch_store::finish()
{
    if (pending.empty()) {
        return;
    }
    Tcl_Obj *list = Tcl_NewListObj(static_cast<int>(pending.size()), pending.data());
    Tcl_IncrRefCount(list);
    cx.shared->counts.batches++;
    cx.shared->counts.batched += static_cast<Tcl_WideInt>(pending.size() / 2);
    release_pending();
    Tcl_Obj *objv[3] = {cx.array_name.get(), cx.array_name.get(), list};
    int code = builtins().array_set(nullptr, cx.interp, 3, objv);
    Tcl_DecrRefCount(list);
    if (code != TCL_OK) {
        throw tclError();
    }
}

/*
 * The values of the row being read, held until they become its list: a
 * failure halfway through the row frees those already read.
 */
class row_values {
  public:
    explicit row_values(int cols) : values(static_cast<size_t>(cols)) {}
    ~row_values() { release(); }
    row_values(const row_values &) = delete;
    row_values &operator=(const row_values &) = delete;

    void put(Tcl_Obj *value)
    {
        Tcl_IncrRefCount(value);
        values[count++] = value;
    }
    /* The row as a new list (refcount 0); the values are the list's. */
    Tcl_Obj *take()
    {
        Tcl_Obj *row = Tcl_NewListObj(static_cast<int>(count), values.data());
        release();
        return row;
    }

  private:
    void release() noexcept
    {
        for (size_t i = 0; i < count; i++) {
            Tcl_DecrRefCount(values[i]);
        }
        count = 0;
    }
    small_buffer<Tcl_Obj *, fixed_columns> values;
    size_t count = 0;
};

/*
 * Makes the result a list of rows, each a list of its values; no array is
 * touched and no script runs while it grows.
 */
class row_list_store {
  public:
    row_list_store(int cols) : row(cols), rows(Tcl_NewObj()) {}
    row_list_store(const row_list_store &) = delete;
    row_list_store &operator=(const row_list_store &) = delete;

    void begin_row(std::int64_t) {}
    void put(int, Tcl_Obj *value) { row.put(value); }
    bool end_row()
    {
        Tcl_ListObjAppendElement(nullptr, rows.get(), row.take());
        return true;
    }
    void finish() {}
    Tcl_Obj *result() const { return rows.get(); }

  private:
    row_values row;
    held_obj rows;
};

/*
 * Hands each row, as the list of its values, to a script: sets the loop
 * variable in the current scope and evaluates the body there, as Tcl's
 * foreach does, before the next row is fetched. break ends the loop,
 * continue goes on; an error, return or other code ends it and becomes
 * the method's (code()). A body that deletes the statement or its
 * connection ends the loop with an error before the next fetch.
 */
class loop_store {
  public:
    loop_store(result_context &cx, int cols, Tcl_Obj *var, Tcl_Obj *body)
        : cx(cx), row(cols), var(var), body(body)
    {
    }
    loop_store(const loop_store &) = delete;
    loop_store &operator=(const loop_store &) = delete;

    void begin_row(std::int64_t) {}
    void put(int, Tcl_Obj *value) { row.put(value); }
    bool end_row();
    void finish() {}
    int code() const { return outcome; }

  private:
    result_context &cx;
    row_values row;
    Tcl_Obj *var;
    Tcl_Obj *body;
    int outcome = TCL_OK;
};

const char deleted_in_loop[] = "statement deleted while its loop ran";

bool loop_store::end_row()
{
    if (Tcl_ObjSetVar2(cx.interp, var, nullptr, row.take(), TCL_LEAVE_ERR_MSG) == nullptr) {
        Tcl_AddErrorInfo(cx.interp, "\n    (setting foreach loop variable)");
        outcome = TCL_ERROR;
        return false;
    }
    int code = Tcl_EvalObjEx(cx.interp, body, 0);
    if (code == TCL_ERROR) {
        char line[64];
        std::snprintf(line, sizeof line, "\n    (\"foreach\" body line %d)",
                      Tcl_GetErrorLine(cx.interp));
        Tcl_AddErrorInfo(cx.interp, line);
    }
    if (code != TCL_OK && code != TCL_CONTINUE) {
        outcome = code == TCL_BREAK ? TCL_OK : code;
        return false;
    }
    if (cx.st->hdbc == SQL_NULL_HDBC) {
        /* The body closed the connection: the error the next fetch would meet. */
        throw sqlError(SQLERR_CLOSE_CURSOR);
    }
    if (cx.st->hstmt == SQL_NULL_HSTMT) {
        throw tclError(deleted_in_loop);
    }
    return true;
}

/*
 *----------------------------------------------------------------------
 *
 * fetch_with --
 *
 *	Fetches rows from row on, at most up to last (none when last is
 *	negative), each value read by reader and put into store, in order
 *	of rows and, within a row, of columns.
 *
 * Results:
 *	The number of the first row not fetched; *ended tells whether the
 *	result ended before it, or the store asked to stop.
 *
 * Side effects:
 *	The store's elements; the store is finished on every way out, so
 *	the values read before a failure are stored before it is reported.
 *	A refused store is the failure that came first.
 *
 *----------------------------------------------------------------------
 */

template <typename Reader, typename Store>
std::int64_t fetch_with(result_context &cx, Reader &reader, Store &store, int cols,
                        std::int64_t row, std::int64_t last, bool *ended)
{
    *ended = false;
    try {
        for (; last < 0 || row <= last; row++) {
            SQLRETURN rc = SQLFetch(cx.st->hstmt);
            if (rc == SQL_NO_DATA_FOUND) {
                *ended = true;
                break;
            }
            if (!sql_ok(rc)) {
                throw sqlError(SQLERR_CLOSE_CURSOR);
            }
            store.begin_row(row);
            for (int col = 1; col <= cols; col++) {
                store.put(col, reader.value(static_cast<SQLUSMALLINT>(col), rc));
            }
            reader.row_done();
            if (!store.end_row()) {
                *ended = true;
                row++;
                break;
            }
        }
    } catch (...) {
        store.finish();
        throw;
    }
    store.finish();
    return row;
}

/*
 * The delivery of one result: the descriptions of its columns (row 0 of
 * the array, and a list when asked), then the rows, read and stored as
 * the result's size and the driver allow (see first_rows).
 */
class delivery {
  public:
    delivery(state *st, Tcl_Interp *interp, shared_objects *shared, Tcl_Obj *array_name,
             std::int64_t quiet_since, const result_form &form)
        : cx(st, interp, shared, array_name, form), quiet_since(quiet_since)
    {
    }
    delivery(const delivery &) = delete;
    delivery &operator=(const delivery &) = delete;

    void describe_columns(int cols, const result_form &form);
    std::int64_t fetch_rows(int cols);
    template <typename Store>
    void fetch_rows_to(Store &store, int cols);
    result_context &context() { return cx; }

  private:
    const char *column_name(SQLUSMALLINT col, SQLSMALLINT *type, SQLULEN *precision,
                            SQLSMALLINT *scale, SQLSMALLINT *nullable);
    bool bind_columns(int cols);
    bool may_batch();
    template <typename Reader>
    std::int64_t fetch_rest(Reader &reader, int cols, std::int64_t row);

    result_context cx;
    std::int64_t quiet_since; /* commands run before the array was cleared, or -1 */
    column_table columns;
};

/*
 * Describes column col into buf (or long_text when the name does not fit)
 * and returns the name.
 */
const char *delivery::column_name(SQLUSMALLINT col, SQLSMALLINT *type, SQLULEN *precision,
                                  SQLSMALLINT *scale, SQLSMALLINT *nullable)
{
    state *st = cx.st;
    auto describe = [st, col, type, precision, scale, nullable](char *name, SQLSMALLINT size,
                                                                 SQLSMALLINT *wcb) {
        if (!sql_ok(SQLDescribeCol(st->hstmt, col, reinterpret_cast<SQLCHAR *>(name), size, wcb,
                                   type, precision, scale, nullable))) {
            throw sqlError(SQLERR_CLOSE_CURSOR);
        }
    };
    return read_whole_text<SQLSMALLINT>(describe, cx.buf, sizeof cx.buf, max_name_size,
                                        cx.long_text);
}

/*
 *----------------------------------------------------------------------
 *
 * column_list --
 *
 *	The descriptions of a result's columns for form.columns, one text
 *	each: the list of the statement's last run is kept as long as every
 *	description is the same (a prepared statement run again describes
 *	the same columns), else a new list is made from the first column
 *	that differs. The old list is read through Tcl_ListObjIndex at
 *	every column, never through a pointer into it: a trace that runs
 *	between two columns may have shimmered it.
 *
 *----------------------------------------------------------------------
 */

class column_list {
  public:
    column_list(const result_form &form, int cols) : target(form.columns)
    {
        Tcl_Size n = 0;
        if (target != nullptr && *target != nullptr &&
            Tcl_ListObjLength(nullptr, *target, &n) == TCL_OK && n == cols) {
            same = true;
        }
    }
    column_list(const column_list &) = delete;
    column_list &operator=(const column_list &) = delete;

    void add(int col, const char *name, size_t name_len, const char *rest, size_t rest_len);
    void finish();

  private:
    Tcl_Obj **target;
    bool same = false;    /* the old list holds every description so far */
    held_obj fresh{nullptr};
};

void column_list::add(int col, const char *name, size_t name_len, const char *rest,
                      size_t rest_len)
{
    if (target == nullptr) {
        return;
    }
    if (same) {
        Tcl_Obj *old = nullptr;
        Tcl_Size len = 0;
        if (Tcl_ListObjIndex(nullptr, *target, col - 1, &old) == TCL_OK && old != nullptr) {
            const char *text = Tcl_GetStringFromObj(old, &len);
            if (static_cast<size_t>(len) == name_len + rest_len &&
                std::memcmp(text, name, name_len) == 0 &&
                std::memcmp(text + name_len, rest, rest_len) == 0) {
                return;
            }
        }
        same = false;
        Tcl_Obj *list = Tcl_NewObj();
        for (int i = 0; i < col - 1; i++) {
            Tcl_ListObjIndex(nullptr, *target, i, &old);
            Tcl_ListObjAppendElement(nullptr, list, old);
        }
        fresh.reset(list);
    } else if (fresh.get() == nullptr) {
        fresh.reset(Tcl_NewObj());
    }
    Tcl_Obj *description = tcl_text_obj(name, name_len);
    Tcl_AppendToObj(description, rest, static_cast<int>(rest_len));
    Tcl_ListObjAppendElement(nullptr, fresh.get(), description);
}

/* Gives form.columns its list: the old one when nothing differed. */
void column_list::finish()
{
    if (target == nullptr || same) {
        return;
    }
    Tcl_Obj *list = fresh.get() != nullptr ? fresh.get() : Tcl_NewObj();
    Tcl_IncrRefCount(list);
    if (*target != nullptr) {
        Tcl_DecrRefCount(*target);
    }
    *target = list;
}

/*
 * Describes the columns: into row 0 of the array when there is one, each
 * element "name type precision scale nullable" written twice (the name,
 * then the rest appended), and into the form's column list. Notes how
 * each column's values will be read.
 */
void delivery::describe_columns(int cols, const result_form &form)
{
    if (cols > 0) {
        columns.reset(static_cast<size_t>(cols) + 1);
    }
    column_list descriptions(form, cols);
    for (int col = 1; col <= cols; col++) {
        char idx[2 + decimal_room] = {'0', ','};
        size_t idx_len =
            static_cast<size_t>(put_decimal(idx + 2, static_cast<std::uint64_t>(col)) - idx);
        SQLSMALLINT type = 0, scale = 0, nullable = 0;
        SQLULEN precision = 0;
        const char *name = column_name(static_cast<SQLUSMALLINT>(col), &type, &precision, &scale,
                                       &nullable);
        size_t name_len = std::strlen(name);
        columns[col].type = type;
        columns[col].kind = kind_of(type, cx.binary_bytes);
        columns[col].bound_size = first_bound_size(precision);

        /* " %d %ld %d %d" */
        char rest[4 * (decimal_room + 2)];
        char *p = rest;
        *p++ = ' ';
        p = put_signed(p, type);
        *p++ = ' ';
        p = put_signed(p, static_cast<std::int64_t>(precision));
        *p++ = ' ';
        p = put_signed(p, scale);
        *p++ = ' ';
        p = put_signed(p, nullable);
        size_t rest_len = static_cast<size_t>(p - rest);
        descriptions.add(col, name, name_len, rest, rest_len);

        if (cx.array_name.get() != nullptr) {
            held_obj key(key_obj(cx.shared, 0, col, idx, idx_len)); /* a refused store throws */
            store_element(cx, key.get(), tcl_text_obj(name, name_len));
            store_element(cx, key.get(), Tcl_NewStringObj(rest, static_cast<int>(rest_len)),
                          TCL_APPEND_VALUE);
        }
    }
    descriptions.finish();
}

/*
 *----------------------------------------------------------------------
 *
 * delivery::bind_columns --
 *
 *	Binds every column for bound_reader, each with its indicator, when
 *	the driver has SQLBindCol and allows SQLGetData on bound columns
 *	(SQL_GD_BOUND), which reads an overflowing value again.
 *
 * Results:
 *	True when the columns are bound; false when the driver has no
 *	SQLBindCol, no SQL_GD_BOUND, refuses a binding, or an earlier
 *	result's buffers are still bound: values are then read with
 *	SQLGetData as for the first rows.
 *
 * Side effects:
 *	st->bound owns the buffers from the first binding on; a refused
 *	binding unbinds the others.
 *
 *----------------------------------------------------------------------
 */

bool delivery::bind_columns(int cols)
{
    state *st = cx.st;
    if (st->bound != nullptr) {
        return false;
    }
    SQLUSMALLINT exists = 0;
    if (!sql_ok(SQLGetFunctions(st->hdbc, SQL_API_SQLBINDCOL, &exists)) || exists == 0) {
        return false;
    }
    SQLUINTEGER extensions = 0;
    if (!sql_ok(SQLGetInfo(st->hdbc, SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions,
                           nullptr)) ||
        (extensions & SQL_GD_BOUND) == 0) {
        return false;
    }
    st->bound = new column_buffers(cols);
    for (int col = 1; col <= cols; col++) {
        column_buffers::column &c = st->bound->columns[static_cast<size_t>(col)];
        SQLRETURN rc;
        if (columns[col].kind == TIMESTAMP_VALUE) {
            c.ctype = SQL_C_TIMESTAMP;
            rc = SQLBindCol(st->hstmt, static_cast<SQLUSMALLINT>(col), SQL_C_TIMESTAMP, &c.ts,
                            sizeof c.ts, &c.indicator);
        } else {
            c.ctype = columns[col].kind == BYTES_VALUE ? SQL_C_BINARY : SQL_C_CHAR;
            c.size = columns[col].bound_size;
            c.text.reset(new char[static_cast<size_t>(c.size)]);
            rc = SQLBindCol(st->hstmt, static_cast<SQLUSMALLINT>(col), c.ctype, c.text.get(),
                            c.size, &c.indicator);
        }
        if (!sql_ok(rc)) {
            /* The buffers stay with the record until an unbind succeeds. */
            free_statement(st, STATEMENT_COLUMNS);
            return false;
        }
    }
    return true;
}

/*
 *----------------------------------------------------------------------
 *
 * delivery::may_batch --
 *
 *	Tells whether the rest of the result may be stored in batches.
 *
 *	A batch is stored after the rows in it were fetched, so the cursor
 *	is ahead of the array by up to a batch, and the array grows a batch
 *	at a time. Only a script run from a trace on the array or its
 *	elements could tell. No such trace can be there if no script ran
 *	since the old array was unset: unsetting removes every trace of the
 *	variable and its elements, the new array is made by this delivery's
 *	own first store, and during the call scripts run only from traces.
 *
 *	That no script ran is told from the interpreter's command count,
 *	taken before the unset and again here. It does not count every
 *	command of a script (commands compiled to bytecode may run without
 *	being counted), but it counts every invocation of a command through
 *	Tcl's evaluation of a command word list, and Tcl starts every
 *	trace script (variable traces, unset traces, execution traces) so:
 *	it evaluates the trace's command prefix, which counts once before
 *	anything of the script runs, whatever the script is made of (a
 *	procedure with a compiled body, a lambda of `apply`, an alias into
 *	another interpreter, an ensemble, an object's method). That is the
 *	rule relied on here; delivery.test holds each of those forms to it.
 *	What the count cannot see is a trace procedure written in C by
 *	another extension, which runs no script; such a trace sees the
 *	array filled a batch at a time.
 *
 * Results:
 *	True when Tcl's own `array set` was found and no command ran since
 *	the count was taken.
 *
 * Side effects:
 *	The count becomes the interpreter result (get_results sets its own
 *	on every way out).
 *
 *----------------------------------------------------------------------
 */

bool delivery::may_batch()
{
    return builtins().array_set != nullptr && quiet_since >= 0 &&
           command_count(cx.interp, cx.array_name.get()) == quiet_since;
}

/* The rows after the first ones, read by reader into the store allowed. */
template <typename Reader>
std::int64_t delivery::fetch_rest(Reader &reader, int cols, std::int64_t row)
{
    bool ended = false;
    if (may_batch()) {
        batch_store batches(cx);
        return fetch_with(cx, reader, batches, cols, row, -1, &ended);
    }
    element_store elements(cx);
    return fetch_with(cx, reader, elements, cols, row, -1, &ended);
}

/*
 *----------------------------------------------------------------------
 *
 * delivery::fetch_rows --
 *
 *	Rows 1 onward. The first first_rows rows of every result are read
 *	with SQLGetData and stored one element at a time, as a small result
 *	needs nothing else. A result that goes on past them gets its reader
 *	and its store chosen once: bound columns where the driver allows
 *	them, batches where no script can watch the array being filled.
 *
 * Results:
 *	The number of rows fetched.
 *
 * Side effects:
 *	The elements. When a call fails, the elements read before it are
 *	stored before the failure is reported, as they are when each is
 *	stored as soon as it is read.
 *
 *----------------------------------------------------------------------
 */

std::int64_t delivery::fetch_rows(int cols)
{
    getdata_reader values(cx, columns);
    element_store elements(cx);
    bool ended = false;
    std::int64_t row = fetch_with(cx, values, elements, cols, 1, first_rows, &ended);
    if (!ended) {
        if (bind_columns(cols)) {
            cx.shared->counts.bound++;
            bound_reader buffers(cx, values, cx.st->bound, cols);
            row = fetch_rest(buffers, cols, row);
        } else {
            row = fetch_rest(values, cols, row);
        }
    }
    return row - 1;
}

/*
 * Every row into one store, in the way fetch_rows reads them: the first
 * rows with SQLGetData, the rest from bound columns where the driver
 * allows them.
 */
template <typename Store>
void delivery::fetch_rows_to(Store &store, int cols)
{
    getdata_reader values(cx, columns);
    bool ended = false;
    std::int64_t row = fetch_with(cx, values, store, cols, 1, first_rows, &ended);
    if (!ended) {
        if (bind_columns(cols)) {
            cx.shared->counts.bound++;
            bound_reader buffers(cx, values, cx.st->bound, cols);
            fetch_with(cx, buffers, store, cols, row, -1, &ended);
        } else {
            fetch_with(cx, values, store, cols, row, -1, &ended);
        }
    }
}

/*
 * The number of result columns of the statement just executed, after its
 * row count, which a statement without columns gives as its result.
 * Returns 0 with that count as the interpreter result.
 */
int result_columns(state *st, Tcl_Interp *interp)
{
    /* -1, "cannot tell", for a driver that succeeds without writing it
       (psqlodbc after drop table). */
    SQLLEN rows = -1;
    if (!sql_ok(SQLRowCount(st->hstmt, &rows))) {
        throw sqlError(SQLERR_CLOSE_CURSOR);
    }
    SQLSMALLINT cols = 0;
    if (!sql_ok(SQLNumResultCols(st->hstmt, &cols))) {
        throw sqlError(SQLERR_CLOSE_CURSOR);
    }
    if (cols < 0) {
        throw tclError(negative_columns);
    }
    if (cols == 0) {
        char text[48];
        char *end = put_signed(text, static_cast<std::int64_t>(rows));
        Tcl_SetObjResult(interp, Tcl_NewStringObj(text, static_cast<int>(end - text)));
    }
    return cols;
}

/* A result without columns: its column list is empty. */
void no_columns(const result_form &form)
{
    column_list none(form, 0);
    none.finish();
}

/*
 * Hands the result of the statement just executed to use(delivery, cols)
 * once its columns are described, and closes the cursor after; a
 * statement without result columns gives its row count instead. Returns
 * what use returns.
 */
template <typename Use>
int deliver_rows(state *st, Tcl_Interp *interp, const result_form &form, Use use)
{
    int cols = result_columns(st, interp);
    if (cols == 0) {
        no_columns(form);
        return TCL_OK;
    }
    delivery d(st, interp, objects_for(st, interp), nullptr, -1, form);
    d.describe_columns(cols, form);
    int code = use(d, cols);
    free_statement(st, STATEMENT_CURSOR);
    return code;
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

int get_results(state *st, Tcl_Interp *interp, const result_form &form)
{
    int cols = result_columns(st, interp);
    if (cols == 0) {
        no_columns(form);
        return TCL_OK;
    }
    std::int64_t fetched;
    {
        shared_objects *shared = objects_for(st, interp);
        std::int64_t quiet_since = command_count(interp, shared->null_obj);
        delivery d(st, interp, shared, clear_result_array(interp, shared, st->result), quiet_since,
                   form);
        d.describe_columns(cols, form);
        fetched = d.fetch_rows(cols);
    }
    char text[48];
    char *end = put_signed(text, fetched);
    *end++ = ' ';
    end = put_signed(end, cols);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text, static_cast<int>(end - text)));
    free_statement(st, STATEMENT_CURSOR);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * get_rows --
 *
 *	Delivers the outcome of the statement just executed on st->hstmt
 *	as a value: the rows of a result set as a list of rows, each the
 *	list of its column values, read as form says.
 *
 * Results:
 *	TCL_OK. The command result is the list of rows, or the row count
 *	for a statement without result columns.
 *
 * Side effects:
 *	The cursor is closed. Throws as get_results does; no array is
 *	touched.
 *
 *----------------------------------------------------------------------
 */

int get_rows(state *st, Tcl_Interp *interp, const result_form &form)
{
    return deliver_rows(st, interp, form, [interp](delivery &d, int cols) {
        row_list_store rows(cols);
        d.fetch_rows_to(rows, cols);
        Tcl_SetObjResult(interp, rows.result());
        return TCL_OK;
    });
}

/*
 *----------------------------------------------------------------------
 *
 * loop_rows --
 *
 *	Runs body once per row of the statement just executed on
 *	st->hstmt, with var set to the row's list of values in the current
 *	scope, fetching each row as the loop comes to it: memory stays
 *	that of one row (and what the driver holds) however long the
 *	result.
 *
 * Results:
 *	The loop's code: TCL_OK with an empty result when the rows ran out
 *	or the body broke the loop; the body's error, return or other
 *	code with its result. A statement without result columns runs the
 *	body never and gives its row count.
 *
 * Side effects:
 *	Whatever the body does; the cursor is closed on every way out.
 *	Throws as get_results does when a call fails, after the rows
 *	before were handed to the body.
 *
 *----------------------------------------------------------------------
 */

int loop_rows(state *st, Tcl_Interp *interp, const result_form &form, Tcl_Obj *var,
              Tcl_Obj *body)
{
    held_obj loop_var(var), loop_body(body); /* the body may change what held them */
    return deliver_rows(st, interp, form, [interp, var, body](delivery &d, int cols) {
        loop_store loop(d.context(), cols, var, body);
        d.fetch_rows_to(loop, cols);
        if (loop.code() == TCL_OK) {
            Tcl_ResetResult(interp);
        }
        return loop.code();
    });
}

/*
 *----------------------------------------------------------------------
 *
 * delivery_counters --
 *
 *	pelmara::counters
 *
 *	How the results of this interpreter were delivered since the
 *	library was loaded into it, for tests and for anyone who wants to
 *	know whether large results take the fast ways.
 *
 * Results:
 *	A dictionary: elements (values of rows stored one at a time),
 *	batched (values stored in batches), batches (how many batches) and
 *	bound (results read from bound columns past their first rows).
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

int delivery_counters(ClientData, Tcl_Interp *interp, int argc, const char *argv[])
{
    if (argc != 1) {
        Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], "\"", nullptr);
        return TCL_ERROR;
    }
    const shared_objects::delivery_counts &counts = objects_of(interp)->counts;
    const std::pair<const char *, Tcl_WideInt> items[] = {
        {"elements", counts.elements},
        {"batched", counts.batched},
        {"batches", counts.batches},
        {"bound", counts.bound},
    };
    Tcl_Obj *dict = Tcl_NewObj();
    for (const auto &item : items) {
        Tcl_ListObjAppendElement(nullptr, dict, Tcl_NewStringObj(item.first, -1));
        Tcl_ListObjAppendElement(nullptr, dict, Tcl_NewWideIntObj(item.second));
    }
    Tcl_SetObjResult(interp, dict);
    return TCL_OK;
}
