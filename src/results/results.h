/*
 * results.h --
 *
 *	The results engine's own declarations, shared by its units: what
 *	the readers (readers.h) and the stores (stores.h) of one result
 *	share, the objects kept with each interpreter (objects.cpp), and
 *	the fetch loop that runs any reader with any store. The calls made
 *	for every value (reading it, making its object, storing it) are
 *	defined inline in the headers, so that the loop instantiated in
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
        bool integer = false; /* an integer column's text, read as canonical_integer_obj */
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

inline bool is_integer(SQLSMALLINT type)
{
    return type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT ||
           type == SQL_BIGINT;
}

/*
 * How a column's values are read: as the driver's text (SQL_C_CHAR), as
 * a date and time (SQL_C_TIMESTAMP, shown as {ts '...'}), or as the bytes
 * of a binary value (SQL_C_BINARY, a byte array), where the form asks
 * for bytes. The results as values (rows, foreach: the forms that ask for
 * bytes) also read an integer column's text into a Tcl integer where Tcl
 * writes that integer back as the same text (INTEGER_VALUE), and keep a
 * date and time as its fields, its text made when it is asked for
 * (timestamp_obj); a list of rows holds its short texts in their objects
 * (compact_text_obj): less memory, the same texts.
 */
enum value_kind : unsigned char { TEXT_VALUE, TIMESTAMP_VALUE, BYTES_VALUE, INTEGER_VALUE };

inline value_kind kind_of(SQLSMALLINT type, bool binary_bytes, bool datetime_text = false)
{
    if (is_datetime(type) && !datetime_text) {
        return TIMESTAMP_VALUE;
    }
    if (binary_bytes && is_integer(type)) {
        return INTEGER_VALUE;
    }
    return binary_bytes && is_binary(type) ? BYTES_VALUE : TEXT_VALUE;
}

/*
 * The value of an integer column's text as a Tcl integer, which Tcl
 * writes back as exactly that text: an optional "-" and up to 18 digits,
 * without leading zeros ("0" itself, not "-0"). Null for anything else,
 * which stays the driver's text.
 */
inline Tcl_Obj *canonical_integer_obj(const char *text, size_t length)
{
    size_t i = (length > 0 && text[0] == '-') ? 1 : 0;
    size_t digits = length - i;
    if (digits == 0 || digits > 18 || (text[i] == '0' && (digits > 1 || i == 1))) {
        return nullptr;
    }
    std::int64_t value = 0;
    for (size_t k = i; k < length; k++) {
        if (text[k] < '0' || text[k] > '9') {
            return nullptr;
        }
        value = value * 10 + (text[k] - '0');
    }
    return new_integer_obj(i == 1 ? -value : value);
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
    explicit held_obj(Tcl_Obj *held) : obj(held)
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
    result_context(statement_handle *handle, Tcl_Interp *in, shared_objects *objects,
                   Tcl_Obj *array, const result_form &form)
        : st(handle), interp(in), shared(objects), array_name(array),
          null_obj(form.null_obj != nullptr ? form.null_obj : objects->null_obj),
          binary_bytes(form.binary_bytes), fractions(form.fractions),
          datetime_text(form.datetime_text)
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
    bool binary_bytes;   /* binary columns read as byte arrays; a result as
                          * values (see value_kind) */
    bool fractions;      /* timestamps keep their fractions of a second */
    bool datetime_text;  /* dates and times read as the driver's text */
    bool compact_texts = false; /* the values go into a list of rows: short
                                 * texts held in their objects */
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
