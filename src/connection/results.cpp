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
#include <string>

#include "pelmara.h"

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

/* True when SQLGetData left more of a character value to read. */
bool truncated(SQLRETURN rc, SQLLEN cb, SQLLEN bufsize)
{
    return rc == SQL_SUCCESS_WITH_INFO && (cb == SQL_NO_TOTAL || cb >= bufsize);
}

/* Result sets up to this many columns keep their column table on the stack. */
const int fixed_columns = 64;

const char negative_columns[] = "driver reported a negative number of result columns";

/*
 * An object reference held for the length of a scope.
 */
class held_obj {
  public:
    explicit held_obj(Tcl_Obj *obj) : obj(obj) { Tcl_IncrRefCount(obj); }
    ~held_obj() { Tcl_DecrRefCount(obj); }
    held_obj(const held_obj &) = delete;
    held_obj &operator=(const held_obj &) = delete;
    Tcl_Obj *get() const { return obj; }

  private:
    Tcl_Obj *obj;
};

/*
 * Objects that every result of an interpreter can share, kept with the
 * interpreter and released when it is deleted: the name of the result
 * array, the keys of rows 0 and 1 for the first columns (all the keys a
 * small result has, so that a statement run in a loop makes no key
 * objects at all) and the text "null". Keys are values like any other;
 * the array's hash table holds a reference to each key it uses.
 */
const int cached_rows = 2;
const int cached_cols = 32;
const char shared_objects_key[] = "pelmara::results";

struct shared_objects {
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

/* Room for the decimal digits of any unsigned long. */
const size_t decimal_room = std::numeric_limits<unsigned long>::digits10 + 1;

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
inline char *put_decimal(char *p, unsigned long value)
{
    return std::to_chars(p, p + decimal_room, value).ptr;
}

/* The same for any sign, as "%ld" writes it, with room for the sign too. */
inline char *put_signed(char *p, long value)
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
 * What one get_results call works with: the statement, the array, the
 * text buffers and the keys of the row being written.
 *
 * Every element is stored with Tcl_ObjSetVar2: the array's name is one
 * object kept with the interpreter, each key is built in place from the
 * row's prefix "row," and the column's number, and each value object is
 * made from the text with its length. That spares the formatting of every
 * key and the name object and length scans of Tcl_SetVar2 on every value.
 */
class delivery {
  public:
    delivery(state *st, Tcl_Interp *interp, shared_objects *shared, Tcl_Obj *array_name)
        : st(st), interp(interp), shared(shared), array_name(array_name),
          null_obj(shared->null_obj)
    {
    }
    delivery(const delivery &) = delete;
    delivery &operator=(const delivery &) = delete;

    void describe_columns(int cols);
    long fetch_rows(int cols);

  private:
    const char *column_name(SQLUSMALLINT col, SQLSMALLINT *type, SQLULEN *precision,
                            SQLSMALLINT *scale, SQLSMALLINT *nullable);
    Tcl_Obj *timestamp_value(SQLUSMALLINT col);
    Tcl_Obj *text_value(SQLUSMALLINT col);
    Tcl_Obj *key_obj(long row, int col, const char *key, size_t key_len);
    Tcl_Obj *long_text_value(SQLUSMALLINT col, SQLLEN cb);
    void store(Tcl_Obj *key, Tcl_Obj *value, int flags = 0);

    /*
     * The statement is read from the record at every call: a variable
     * trace may close the connection while the array is being filled,
     * and the record then holds a null handle that ODBC refuses.
     */
    state *st;
    Tcl_Interp *interp;
    shared_objects *shared;
    held_obj array_name; /* held: a trace may delete the interpreter's objects */
    held_obj null_obj;
    small_buffer<SQLSMALLINT, fixed_columns + 1> types; /* SQL type of each column, from 1 */
    char buf[text_buffer_size];
    std::string long_text;          /* values and names that overflow buf */
};

/*
 * Describes column col into buf (or long_text when the name does not fit)
 * and returns the name.
 */
const char *delivery::column_name(SQLUSMALLINT col, SQLSMALLINT *type, SQLULEN *precision,
                                  SQLSMALLINT *scale, SQLSMALLINT *nullable)
{
    auto describe = [this, col, type, precision, scale, nullable](char *name, SQLSMALLINT size,
                                                                   SQLSMALLINT *wcb) {
        if (!sql_ok(SQLDescribeCol(st->hstmt, col, reinterpret_cast<SQLCHAR *>(name), size, wcb,
                                   type, precision, scale, nullable))) {
            throw sqlError(SQLERR_CLOSE_CURSOR);
        }
    };
    return read_whole_text<SQLSMALLINT>(describe, buf, sizeof buf, max_name_size, long_text);
}

/*
 * Row 0: one description per column, "name type precision scale nullable".
 */
void delivery::describe_columns(int cols)
{
    if (cols > 0) {
        types.reset(static_cast<size_t>(cols) + 1);
    }
    for (int col = 1; col <= cols; col++) {
        char idx[2 + decimal_room] = {'0', ','};
        size_t idx_len = static_cast<size_t>(put_decimal(idx + 2, static_cast<unsigned long>(col)) - idx);
        SQLSMALLINT type = 0, scale = 0, nullable = 0;
        SQLULEN precision = 0;
        const char *name = column_name(static_cast<SQLUSMALLINT>(col), &type, &precision, &scale,
                                       &nullable);
        types[col] = type;
        Tcl_Obj *key = key_obj(0, col, idx, idx_len);
        Tcl_IncrRefCount(key);
        store(key, tcl_text_obj(name, std::strlen(name)));

        /* " %d %ld %d %d", appended to the name by a second write. */
        char *p = buf;
        *p++ = ' ';
        p = put_signed(p, type);
        *p++ = ' ';
        p = put_signed(p, static_cast<long>(precision));
        *p++ = ' ';
        p = put_signed(p, scale);
        *p++ = ' ';
        p = put_signed(p, nullable);
        store(key, Tcl_NewStringObj(buf, static_cast<int>(p - buf)), TCL_APPEND_VALUE);
        Tcl_DecrRefCount(key);
    }
}

/*
 * The key "row,col", whose text is key: a shared object for the first
 * rows and columns, else a new one.
 */
inline Tcl_Obj *delivery::key_obj(long row, int col, const char *key, size_t key_len)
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
 * Sets array(key) to value. The caller holds the key; a value object
 * nobody took is freed by Tcl. When Tcl refuses (the name cannot be an
 * array, a write trace raised an error) delivery stops with Tcl's message:
 * rows would otherwise be lost without a word.
 */
inline void delivery::store(Tcl_Obj *key, Tcl_Obj *value, int flags)
{
    if (Tcl_ObjSetVar2(interp, array_name.get(), key, value, flags | TCL_LEAVE_ERR_MSG) == nullptr) {
        throw tclError();
    }
}

/*
 * {ts 'YYYY-MM-DD hh:mm:ss'}, as "{ts '%4d-%02d-%02d %02d:%02d:%02d'}" makes
 * it; fields outside the usual ranges go through the format itself.
 */
Tcl_Obj *delivery::timestamp_value(SQLUSMALLINT col)
{
    TIMESTAMP_STRUCT ts;
    SQLLEN cb = 0;
    if (!sql_ok(SQLGetData(st->hstmt, col, SQL_C_TIMESTAMP, &ts, sizeof ts, &cb))) {
        throw sqlError(SQLERR_CLOSE_CURSOR);
    }
    if (cb == SQL_NULL_DATA) {
        return null_obj.get();
    }
    if (ts.year < 1000 || ts.year > 9999 || ts.month > 99 || ts.day > 99 || ts.hour > 99 ||
        ts.minute > 99 || ts.second > 99) {
        int n = std::snprintf(buf, sizeof buf, "{ts '%4d-%02d-%02d %02d:%02d:%02d'}", ts.year,
                              ts.month, ts.day, ts.hour, ts.minute, ts.second);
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
 * The value as the driver converted it to text, up to its terminator, in
 * Tcl's form.
 */
Tcl_Obj *delivery::text_value(SQLUSMALLINT col)
{
    SQLLEN cb = 0;
    SQLRETURN rc = SQLGetData(st->hstmt, col, SQL_C_CHAR, buf, sizeof buf, &cb);
    if (!sql_ok(rc)) {
        throw sqlError(SQLERR_CLOSE_CURSOR);
    }
    if (cb == SQL_NULL_DATA) {
        return null_obj.get();
    }
    if (truncated(rc, cb, sizeof buf)) {
        return long_text_value(col, cb);
    }
    /* Up to the terminator, and never past the text the driver reported. */
    size_t limit = (cb >= 0 && cb < static_cast<SQLLEN>(sizeof buf)) ? static_cast<size_t>(cb)
                                                                    : sizeof buf - 1;
    return tcl_text_obj(buf, strnlen(buf, limit));
}

/*
 * A character value longer than buf, whose first part buf holds. The rest
 * is read with further SQLGetData calls straight into the value's object,
 * sized by the length the driver reported, or in growing pieces when it
 * could not tell. The object's memory is asked for without letting Tcl
 * panic, so a value larger than the memory at hand, or than a Tcl string
 * can hold, is an error (the cursor is then closed).
 */
Tcl_Obj *delivery::long_text_value(SQLUSMALLINT col, SQLLEN cb)
{
    size_t have = sizeof buf - 1;
    SQLLEN remaining = (cb == SQL_NO_TOTAL) ? SQL_NO_TOTAL : cb - static_cast<SQLLEN>(have);
    size_t first_room = (remaining == SQL_NO_TOTAL) ? 2 * have : static_cast<size_t>(cb);
    Tcl_Obj *obj = attempt_text_obj(first_room);
    unclaimed_obj guard(obj);
    char *bytes = obj->bytes;
    std::memcpy(bytes, buf, have);
    size_t room = first_room;
    while (remaining == SQL_NO_TOTAL || remaining > 0) {
        size_t want = (remaining == SQL_NO_TOTAL) ? have + 1 : static_cast<size_t>(remaining) + 1;
        if (have + want > room + 1) {
            room = have + want - 1;
            bytes = grow_text_obj(obj, room);
        }
        SQLLEN piece = 0;
        SQLRETURN rc = SQLGetData(st->hstmt, col, SQL_C_CHAR, bytes + have,
                                  static_cast<SQLLEN>(want), &piece);
        if (rc == SQL_NO_DATA_FOUND) {
            break;
        }
        if (!sql_ok(rc)) {
            throw sqlError(SQLERR_CLOSE_CURSOR);
        }
        if (truncated(rc, piece, static_cast<SQLLEN>(want))) {
            have += want - 1;
            remaining = (piece == SQL_NO_TOTAL) ? SQL_NO_TOTAL : piece - static_cast<SQLLEN>(want - 1);
            continue;
        }
        /* Up to the terminator, and never past the piece the driver reported. */
        size_t limit = (piece >= 0 && static_cast<size_t>(piece) < want) ? static_cast<size_t>(piece)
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
 * Rows 1 onward. Returns the number of rows fetched.
 */
long delivery::fetch_rows(int cols)
{
    char key[48];
    long row = 1;
    for (;;) {
        SQLRETURN rc = SQLFetch(st->hstmt);
        if (rc == SQL_NO_DATA_FOUND) {
            break;
        }
        if (!sql_ok(rc)) {
            throw sqlError(SQLERR_CLOSE_CURSOR);
        }
        char *after_comma = put_decimal(key, static_cast<unsigned long>(row));
        *after_comma++ = ',';
        for (int col = 1; col <= cols; col++) {
            SQLUSMALLINT c = static_cast<SQLUSMALLINT>(col);
            Tcl_Obj *value = is_datetime(types[col]) ? timestamp_value(c) : text_value(c);
            char *end = put_decimal(after_comma, static_cast<unsigned long>(col));
            Tcl_Obj *k = key_obj(row, col, key, static_cast<size_t>(end - key));
            Tcl_IncrRefCount(k);
            store(k, value);
            Tcl_DecrRefCount(k);
        }
        row++;
    }
    return row - 1;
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

int get_results(state *st, Tcl_Interp *interp)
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
    char text[48];
    if (cols == 0) {
        char *end = put_signed(text, static_cast<long>(rows));
        Tcl_SetObjResult(interp, Tcl_NewStringObj(text, static_cast<int>(end - text)));
        return TCL_OK;
    }

    if (cols < 0) {
        throw tclError(negative_columns);
    }
    long fetched;
    {
        shared_objects *shared = objects_of(interp);
        delivery d(st, interp, shared, clear_result_array(interp, shared, st->result));
        d.describe_columns(cols);
        fetched = d.fetch_rows(cols);
    }
    char *end = put_signed(text, fetched);
    *end++ = ' ';
    end = put_signed(end, cols);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text, static_cast<int>(end - text)));
    free_statement(st, SQLERR_CLOSE_CURSOR);
    return TCL_OK;
}
