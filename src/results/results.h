/*
 * results.h --
 *
 *	The results engine's own declarations, shared by its units: what
 *	the readers (readers.cpp) and the stores (stores.cpp) of one
 *	result share, the objects kept with each interpreter (objects.cpp),
 *	and the fetch loop that runs any reader with any store. The calls
 *	made for every value (reading it, making its object, storing it)
 *	are defined here, inline, so that the loop instantiated in
 *	delivery.cpp has them at hand; what is rare (long values, batches,
 *	a loop's body) is defined in the units.
 */

#ifndef PELMARA_RESULTS_H
#define PELMARA_RESULTS_H

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "pelmara.h"
#include "results/tcl_internals.h"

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


namespace results {

/* Size of the text buffer: a value up to 2599 bytes needs no other storage. */
const SQLLEN text_buffer_size = 2600;

/* Largest column name buffer: SQLDescribeCol's sizes are 16 bits wide. */
const SQLSMALLINT max_name_size = 32767;

/* The text that stands for a NULL value. */
const char null_value[] = "null";

inline bool is_datetime(SQLSMALLINT type)
{
    return type == SQL_DATE || type == SQL_TIME || type == SQL_TIMESTAMP;
}

inline bool is_binary(SQLSMALLINT type)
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

inline value_kind kind_of(SQLSMALLINT type, bool binary_bytes, bool datetime_text = false)
{
    if (is_datetime(type) && !datetime_text) {
        return TIMESTAMP_VALUE;
    }
    return binary_bytes && is_binary(type) ? BYTES_VALUE : TEXT_VALUE;
}

/* True when SQLGetData left more of a character value to read. */
inline bool truncated(SQLRETURN rc, SQLLEN cb, SQLLEN bufsize)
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

inline SQLLEN first_bound_size(SQLULEN precision)
{
    if (precision >= static_cast<SQLULEN>(first_bound_limit / 4)) {
        return first_bound_limit;
    }
    return std::max(smallest_bound_size, static_cast<SQLLEN>(precision) * 4 + 1);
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

/* The objects of the interpreter, made the first time they are asked for. */
shared_objects *objects_of(Tcl_Interp *interp);

/*
 * The same for the interpreter of a connection, whose commands live in
 * it alone: looked up once, kept in the record. The objects outlive every
 * command of the interpreter (Tcl deletes commands before its associated
 * data).
 */
shared_objects *objects_for(statement_handle *st, Tcl_Interp *interp);

/* The object of the array's name, made again when the record names another. */
Tcl_Obj *array_name_of(shared_objects *shared, const char *name);

/*
 * Unsets the result array before a result set is written and returns the
 * name object to write it with (array.cpp).
 */
Tcl_Obj *clear_result_array(Tcl_Interp *interp, shared_objects *shared, const char *name);

/* Room for the decimal digits of any 64-bit number. */
const size_t decimal_room = std::numeric_limits<std::uint64_t>::digits10 + 1;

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
    result_context(statement_handle *st, Tcl_Interp *interp, shared_objects *shared, Tcl_Obj *array_name,
                   const result_form &form)
        : st(st), interp(interp), shared(shared), array_name(array_name),
          null_obj(form.null_obj != nullptr ? form.null_obj : shared->null_obj),
          binary_bytes(form.binary_bytes), datetime_text(form.datetime_text)
    {
    }
    result_context(const result_context &) = delete;
    result_context &operator=(const result_context &) = delete;

    statement_handle *st;
    Tcl_Interp *interp;
    shared_objects *shared;
    held_obj array_name; /* held: a trace may delete the interpreter's objects;
                          * null when no array is filled */
    held_obj null_obj;
    bool binary_bytes;   /* binary columns read as byte arrays */
    bool datetime_text;  /* dates and times read as the driver's text */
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
inline Tcl_Obj *timestamp_text(const TIMESTAMP_STRUCT &ts, char *buf, size_t size)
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
 * A new byte array of the given bytes, its memory asked for first, so
 * that a value too large is an error like a long text (readers.cpp).
 */
Tcl_Obj *attempt_bytes_obj(const char *bytes, size_t length);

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

inline Tcl_Obj *getdata_reader::timestamp_value(SQLUSMALLINT col)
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
inline Tcl_Obj *getdata_reader::text_value(SQLUSMALLINT col)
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
inline Tcl_Obj *bound_reader::value(SQLUSMALLINT col, SQLRETURN fetched)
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
inline void bound_reader::row_done()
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

} // namespace results

#endif /* PELMARA_RESULTS_H */
