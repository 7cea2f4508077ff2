/*
 * readers.h --
 *
 *	The readers of a result's values (src/results): getdata_reader,
 *	which reads each value with SQLGetData, and bound_reader, which
 *	reads them from buffers bound to the columns. What they do for
 *	every value is inline here; the rare paths are in readers.cpp.
 */

#ifndef PELMARA_RESULTS_READERS_H
#define PELMARA_RESULTS_READERS_H

#include "results/results.h"

namespace results {

/*
 * Writes ".fffffffff" at p for a fraction of a second in billionths, its
 * trailing zeros dropped, when the fraction is kept and not zero; returns
 * the end.
 */
inline char *put_fraction(char *p, SQLUINTEGER fraction, bool kept)
{
    if (!kept || fraction == 0 || fraction > 999999999) {
        return p;
    }
    char digits[9];
    for (int i = 8; i >= 0; i--) {
        digits[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    int n = 9;
    while (digits[n - 1] == '0') {
        n--;
    }
    *p++ = '.';
    std::memcpy(p, digits, static_cast<size_t>(n));
    return p + n;
}

/*
 * {ts 'YYYY-MM-DD hh:mm:ss'}, as "{ts '%4d-%02d-%02d %02d:%02d:%02d'}" makes
 * it, with the fraction of a second after the seconds where fractions
 * are kept (put_fraction); fields outside the usual ranges go through the
 * format itself. buf has room for either (timestamp_room bytes at
 * least); returns the length written.
 */
const size_t timestamp_room = 96;
inline size_t timestamp_chars(const TIMESTAMP_STRUCT &ts, char *buf, size_t size, bool fractions)
{
    if (ts.year < 1000 || ts.year > 9999 || ts.month > 99 || ts.day > 99 || ts.hour > 99 ||
        ts.minute > 99 || ts.second > 99) {
        int n = std::snprintf(buf, size, "{ts '%4d-%02d-%02d %02d:%02d:%02d", ts.year, ts.month,
                              ts.day, ts.hour, ts.minute, ts.second);
        if (n < 0 || static_cast<size_t>(n) + 12 > size) {
            return 0;
        }
        char *end = put_fraction(buf + n, ts.fraction, fractions);
        std::memcpy(end, "'}", 2);
        return static_cast<size_t>(end + 2 - buf);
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
    p = put_fraction(p, ts.fraction, fractions);
    *p++ = '\'';
    *p++ = '}';
    return static_cast<size_t>(p - buf);
}

/* The text of timestamp_chars as a new object. */
inline Tcl_Obj *timestamp_text(const TIMESTAMP_STRUCT &ts, char *buf, size_t size, bool fractions)
{
    return Tcl_NewStringObj(buf, static_cast<Tcl_Size>(timestamp_chars(ts, buf, size, fractions)));
}

/*
 * A new object that holds a date and time as its fields, its text that of
 * timestamp_text with the fraction kept (zero: none), made when Tcl first
 * asks for it (readers.cpp).
 */
Tcl_Obj *timestamp_obj(const TIMESTAMP_STRUCT &ts);

/*
 * Short texts held in their objects, for a list of rows, whose values
 * may wait long before anything reads them (readers.cpp): a text of up
 * to 15 ASCII characters as its bytes, one of up to 30 characters of
 * numbers, dates and times (digits, "-", ".", ":", " ", "+", "e") in four
 * bits each. Tcl asks for the text when something reads the value, and
 * gets back exactly the bytes read; until then the value costs its object
 * alone, and once read as much as a text made at once. Null for a text
 * that fits neither (the empty text included).
 */
Tcl_Obj *compact_text_obj(const char *text, size_t length);

/*
 * A column's text as a value: an integer column's as a Tcl integer where
 * canonical_integer_obj takes it, a list of rows' short texts held in
 * their objects, else the text in Tcl's form.
 */
inline Tcl_Obj *column_text_obj(const result_context &cx, const char *text, size_t length,
                                bool integer)
{
    if (integer) {
        if (Tcl_Obj *obj = canonical_integer_obj(text, length)) {
            return obj;
        }
    }
    if (cx.compact_texts) {
        if (Tcl_Obj *obj = compact_text_obj(text, length)) {
            return obj;
        }
    }
    return tcl_text_obj(text, length);
}

/*
 * A result's date and time: as fields for results as values (the
 * fraction dropped unless kept), else as text.
 */
inline Tcl_Obj *timestamp_value_of(const result_context &cx, TIMESTAMP_STRUCT ts, char *buf,
                                   size_t size)
{
    if (cx.binary_bytes) {
        if (!cx.fractions) {
            ts.fraction = 0;
        }
        return timestamp_obj(ts);
    }
    return timestamp_text(ts, buf, size, cx.fractions);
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
    getdata_reader(result_context &context, column_table &table) : cx(context), columns(table)
    {
    }
    getdata_reader(const getdata_reader &) = delete;
    getdata_reader &operator=(const getdata_reader &) = delete;

    Tcl_Obj *value(SQLUSMALLINT col, SQLRETURN)
    {
        switch (columns[col].kind) {
        case TIMESTAMP_VALUE:
            return timestamp_value(col);
        case BYTES_VALUE:
            return bytes_value(col);
        case INTEGER_VALUE:
            return text_value(col, true);
        default:
            return text_value(col);
        }
    }
    void row_done() {}
    Tcl_Obj *text_value(SQLUSMALLINT col, bool integer = false);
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
    return timestamp_value_of(cx, ts, cx.buf, sizeof cx.buf);
}

/*
 * The value as the driver converted it to text, up to its terminator, in
 * Tcl's form (as column_text_obj makes it).
 */
inline Tcl_Obj *getdata_reader::text_value(SQLUSMALLINT col, bool integer)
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
    size_t length = strnlen(cx.buf, limit);
    return column_text_obj(cx, cx.buf, length, integer);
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
    bound_reader(result_context &context, getdata_reader &getdata, column_buffers *buffers,
                 int columns)
        : cx(context), again(getdata), bound(buffers), cols(columns)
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
        return timestamp_value_of(cx, c.ts, cx.buf, sizeof cx.buf);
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
        return again.text_value(col, c.integer);
    }
    size_t limit = cb >= 0 ? static_cast<size_t>(cb) : static_cast<size_t>(c.size) - 1;
    size_t length = strnlen(c.text.get(), limit);
    return column_text_obj(cx, c.text.get(), length, c.integer);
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

} // namespace results

#endif /* PELMARA_RESULTS_READERS_H */
