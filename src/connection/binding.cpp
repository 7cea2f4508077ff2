/*
 * binding.cpp --
 *
 *	Values bound as parameters: text, in the driver's form; NULL, for a
 *	statement's NULL text; binary, from a value's bytes; and the kinds
 *	of the types a script declares (prepare -types): numbers as the C
 *	numbers drivers take, exact decimals, dates and times in their ISO
 *	forms, each value checked before anything runs.
 */

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "pelmara.h"
#include "results/tcl_internals.h"

namespace {

/*
 * The buffer of a NULL parameter: drivers read none of it, but some refuse
 * a null pointer.
 */
char null_buffer[1] = {0};

SQLRETURN bind_one(SQLHSTMT hstmt, int number, SQLSMALLINT ctype, SQLSMALLINT sqltype,
                   SQLULEN size, void *buffer, SQLLEN buffer_length, SQLLEN *indicator,
                   SQLSMALLINT digits = 0)
{
    return SQLBindParameter(hstmt, static_cast<SQLUSMALLINT>(number), SQL_PARAM_INPUT, ctype,
                            sqltype, size, digits, buffer, buffer_length, indicator);
}

/*
 *----------------------------------------------------------------------
 *
 * bind_text --
 *
 *	Binds one value as character input parameter number (from 1) of a
 *	statement that takes count values, in the driver's form.
 *
 * Results:
 *	What SQLBindParameter returned.
 *
 * Side effects:
 *	The parameter is bound to the value in place, with its length in
 *	storage.lengths; a value that is not the same in the driver's form
 *	is bound to its conversion, kept in storage.converted (a NUL it
 *	holds is bound as a NUL byte). Throws msgError for a text that the
 *	driver's form cannot hold (Windows' ANSI code page).
 *
 *----------------------------------------------------------------------
 */

} // namespace

SQLRETURN bind_text(statement_handle *st, int number, const char *value, size_t length, int count,
                    bound_values &storage, SQLSMALLINT sql_type)
{
    if (!same_in_both_forms(value, length)) {
        /* Room for all at the first: the strings must not move once bound. */
        storage.converted.reserve(static_cast<size_t>(count));
        storage.converted.push_back(driver_form(value, length));
        value = storage.converted.back().data();
        length = storage.converted.back().size();
    }
    SQLLEN *indicator = &storage.lengths[static_cast<size_t>(number - 1)];
    *indicator = static_cast<SQLLEN>(length);
    return bind_one(st->hstmt, number, SQL_C_CHAR, sql_type, length, const_cast<char *>(value), 0,
                    indicator);
}


namespace {

/* How a declared type binds its values. */
enum class type_kind : unsigned char { integer, real, exact, text, binary, date, time, timestamp };

/*
 * The types a script may declare, in the order of the bad-type message:
 * name, SQL type, kind.
 */
const struct declared_type {
    const char *name;
    SQLSMALLINT sql_type;
    type_kind kind;
} declared_types[] = {
    {"bit", SQL_BIT, type_kind::integer},
    {"tinyint", SQL_TINYINT, type_kind::integer},
    {"smallint", SQL_SMALLINT, type_kind::integer},
    {"integer", SQL_INTEGER, type_kind::integer},
    {"bigint", SQL_BIGINT, type_kind::integer},
    {"real", SQL_REAL, type_kind::real},
    {"float", SQL_FLOAT, type_kind::real},
    {"double", SQL_DOUBLE, type_kind::real},
    {"decimal", SQL_DECIMAL, type_kind::exact},
    {"numeric", SQL_NUMERIC, type_kind::exact},
    {"char", SQL_CHAR, type_kind::text},
    {"varchar", SQL_VARCHAR, type_kind::text},
    {"longvarchar", SQL_LONGVARCHAR, type_kind::text},
    {"binary", SQL_BINARY, type_kind::binary},
    {"varbinary", SQL_VARBINARY, type_kind::binary},
    {"longvarbinary", SQL_LONGVARBINARY, type_kind::binary},
    {"date", SQL_DATE, type_kind::date},
    {"time", SQL_TIME, type_kind::time},
    {"timestamp", SQL_TIMESTAMP, type_kind::timestamp},
};

/* The kind of a declared SQL type (text for one that is not in the table). */
type_kind kind_of_type(SQLSMALLINT sql_type)
{
    for (const declared_type &t : declared_types) {
        if (t.sql_type == sql_type) {
            return t.kind;
        }
    }
    return type_kind::text;
}

/* "bad type "word": must be bit, tinyint, ..., or timestamp" */
std::string bad_type_message(const char *word)
{
    std::string msg = std::string("bad type \"") + word + "\": must be ";
    size_t n = std::size(declared_types);
    for (size_t i = 0; i < n; i++) {
        msg += declared_types[i].name;
        msg += i + 2 < n ? ", " : i + 1 < n ? ", or " : "";
    }
    return msg;
}

/* A precision or scale of a declaration: a number from 0 up. */
bool declared_number(Tcl_Obj *word, long long limit, long long &value)
{
    Tcl_WideInt n = 0;
    if (Tcl_GetWideIntFromObj(nullptr, word, &n) != TCL_OK || n < 0 || n > limit) {
        return false;
    }
    value = n;
    return true;
}

/* The text of value number (from 1) of a run, for the messages below. */
std::string value_message(int number, const char *what)
{
    return "value " + std::to_string(number) + " for " + what;
}

/*
 * True when every character of obj is at most U+00FF, so that its bytes
 * are its characters: a pure byte array, or a text whose form (Tcl's
 * UTF-8, where those characters take one byte or two led by C0 to C3)
 * holds no lead byte from C4 on.
 */
bool holds_bytes_only(Tcl_Obj *obj)
{
    if (is_pure_bytes(obj)) {
        return true;
    }
    Tcl_Size n = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(Tcl_GetStringFromObj(obj, &n));
    for (Tcl_Size i = 0; i < n; i++) {
        if (p[i] >= 0xC4) {
            return false;
        }
    }
    return true;
}

/* Binds the value's bytes as binary of the given SQL type. */
SQLRETURN bind_bytes(statement_handle *st, int number, Tcl_Obj *obj, SQLSMALLINT sql_type,
                     SQLLEN *indicator)
{
    Tcl_Size n = 0;
    unsigned char *bytes = Tcl_GetByteArrayFromObj(obj, &n);
    *indicator = static_cast<SQLLEN>(n);
    SQLULEN size = std::max<SQLULEN>(static_cast<SQLULEN>(n), 1);
    return bind_one(st->hstmt, number, SQL_C_BINARY, sql_type, size,
                    n > 0 ? static_cast<void *>(bytes) : null_buffer, static_cast<SQLLEN>(n),
                    indicator);
}

/* Binds SQL NULL as a parameter of the given SQL type. */
SQLRETURN bind_null(statement_handle *st, int number, SQLSMALLINT sql_type, SQLLEN *indicator)
{
    *indicator = SQL_NULL_DATA;
    return bind_one(st->hstmt, number, SQL_C_CHAR, sql_type, 1, null_buffer, 0, indicator);
}

/* A text that the conversion made, kept in storage and bound as text. */
SQLRETURN bind_made_text(statement_handle *st, int number, std::string text, SQLSMALLINT sql_type,
                         SQLULEN size, SQLSMALLINT digits, int count, bound_values &storage)
{
    storage.converted.reserve(static_cast<size_t>(count));
    storage.converted.push_back(std::move(text));
    const std::string &kept = storage.converted.back();
    SQLLEN *indicator = &storage.lengths[static_cast<size_t>(number - 1)];
    *indicator = static_cast<SQLLEN>(kept.size());
    return bind_one(st->hstmt, number, SQL_C_CHAR, sql_type, std::max<SQLULEN>(size, 1),
                    const_cast<char *>(kept.data()), 0, indicator, digits);
}

/*
 * True when text is a decimal number written out (no exponent): an
 * optional sign, digits with at most one point. digits and scale count
 * the digits in all and after the point.
 */
bool plain_decimal(const char *text, size_t length, size_t &digits, size_t &scale)
{
    size_t i = 0;
    digits = scale = 0;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        i++;
    }
    bool point = false;
    for (; i < length; i++) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            digits++;
            scale += point ? 1 : 0;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits > 0;
}

/*
 *----------------------------------------------------------------------
 *
 * moment --
 *
 *	A date, a time of day or both, read from the forms a script writes
 *	and Pelmara returns: YYYY-MM-DD, hh:mm:ss, YYYY-MM-DD hh:mm:ss (or
 *	with a T between), each time with up to nine digits of a fraction
 *	of a second, and the same inside {d '...'}, {t '...'} or
 *	{ts '...'}. Every field is checked: the day against its month and
 *	year, the hour up to 23, minutes and seconds up to 59.
 *
 *----------------------------------------------------------------------
 */

struct moment {
    bool has_date = false, has_time = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string fraction; /* the digits after the point, trailing zeros dropped */

    bool parse(const char *text, size_t length);
    std::string date_text() const;
    std::string time_text() const;
    bool at_midnight() const { return hour == 0 && minute == 0 && second == 0 && fraction.empty(); }
};

/* Reads exactly n digits at text[i], advancing i. */
bool read_digits(const char *text, size_t length, size_t &i, size_t n, int &value)
{
    if (i + n > length) {
        return false;
    }
    value = 0;
    for (size_t k = 0; k < n; k++) {
        char c = text[i + k];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    i += n;
    return true;
}

bool read_char(const char *text, size_t length, size_t &i, char c)
{
    if (i < length && text[i] == c) {
        i++;
        return true;
    }
    return false;
}

int days_in(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

bool moment::parse(const char *text, size_t length)
{
    /* The escape forms: {d '...'}, {t '...'}, {ts '...'}. */
    static const struct {
        const char *open;
        bool date, time;
    } escapes[] = {{"{d '", true, false}, {"{t '", false, true}, {"{ts '", true, true}};
    bool want_date = true, want_time = true, fixed = false;
    for (const auto &e : escapes) {
        size_t n = std::strlen(e.open);
        if (length >= n + 2 && std::memcmp(text, e.open, n) == 0 &&
            std::memcmp(text + length - 2, "'}", 2) == 0) {
            text += n;
            length -= n + 2;
            want_date = e.date;
            want_time = e.time;
            fixed = true;
            break;
        }
    }
    size_t i = 0;
    /* A date: four digits of the year (Pelmara writes years below 1000 padded with spaces). */
    if (length >= 10 && text[4] == '-' && want_date) {
        size_t pad = 0;
        while (pad < 3 && text[pad] == ' ') {
            pad++;
        }
        i = pad;
        int y = 0;
        if (!read_digits(text, length, i, 4 - pad, y) || !read_char(text, length, i, '-') ||
            !read_digits(text, length, i, 2, month) || !read_char(text, length, i, '-') ||
            !read_digits(text, length, i, 2, day)) {
            return false;
        }
        year = y;
        if (month < 1 || month > 12 || day < 1 || day > days_in(year, month)) {
            return false;
        }
        has_date = true;
        if (i < length && !read_char(text, length, i, ' ') && !read_char(text, length, i, 'T')) {
            return false;
        }
    }
    if (i < length) {
        if (!want_time || !read_digits(text, length, i, 2, hour) ||
            !read_char(text, length, i, ':') || !read_digits(text, length, i, 2, minute) ||
            !read_char(text, length, i, ':') || !read_digits(text, length, i, 2, second)) {
            return false;
        }
        if (hour > 23 || minute > 59 || second > 59) {
            return false;
        }
        has_time = true;
        if (read_char(text, length, i, '.')) {
            size_t start = i;
            while (i < length && text[i] >= '0' && text[i] <= '9' && i - start < 9) {
                i++;
            }
            if (i == start) {
                return false;
            }
            fraction.assign(text + start, i - start);
            while (!fraction.empty() && fraction.back() == '0') {
                fraction.pop_back();
            }
        }
    }
    if (i != length || (!has_date && !has_time)) {
        return false;
    }
    /* An escape form holds what it names: {d} a date, {t} a time, {ts} both. */
    return !fixed || (has_date == want_date && has_time == want_time);
}

std::string moment::date_text() const
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

std::string moment::time_text() const
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, second);
    return fraction.empty() ? std::string(buf) : std::string(buf) + "." + fraction;
}

/* The kinds' names in the messages of a refused value. */
const char *kind_words(type_kind kind)
{
    switch (kind) {
    case type_kind::integer:
        return "an integer parameter is not an integer";
    case type_kind::real:
        return "a floating-point parameter is not a number";
    case type_kind::exact:
        return "a decimal parameter is not a decimal number";
    case type_kind::date:
        return "a date parameter is not a date";
    case type_kind::time:
        return "a time parameter is not a time of day";
    default:
        return "a timestamp parameter is not a timestamp";
    }
}

/* The refusal of a value that its declared kind cannot take. */
valueError not_of_kind(int number, type_kind kind)
{
    return valueError(value_message(number, kind_words(kind)));
}

/*
 *----------------------------------------------------------------------
 *
 * bind_declared --
 *
 *	Binds a value as its declared type says.
 *
 * Results:
 *	What SQLBindParameter returned.
 *
 * Side effects:
 *	The binding, pointing into storage or at the value's own bytes.
 *	Throws valueError, before binding, for a value of another kind.
 *
 *----------------------------------------------------------------------
 */

SQLRETURN bind_declared(statement_handle *st, int number, Tcl_Obj *obj, const param_type &type,
                        int count, bound_values &storage)
{
    size_t at = static_cast<size_t>(number - 1);
    SQLLEN *indicator = &storage.lengths[at];
    type_kind kind = kind_of_type(type.sql_type);
    switch (kind) {
    case type_kind::integer: {
        Tcl_WideInt n = 0;
        if (Tcl_GetWideIntFromObj(nullptr, obj, &n) == TCL_OK) {
            if (n >= INT32_MIN && n <= INT32_MAX) {
                storage.numbers[at].integer = static_cast<SQLINTEGER>(n);
                *indicator = 0;
                return bind_one(st->hstmt, number, SQL_C_SLONG, type.sql_type, 10,
                                &storage.numbers[at].integer, 0, indicator);
            }
            /* ODBC 2 has no C type of 64 bits: the digits, as the driver converts text. */
            return bind_made_text(st, number, std::to_string(static_cast<long long>(n)),
                                  type.sql_type, 20, 0, count, storage);
        }
        Tcl_Size len = 0;
        const char *text = Tcl_GetStringFromObj(obj, &len);
        size_t digits = 0, scale = 0;
        if (plain_decimal(text, static_cast<size_t>(len), digits, scale) && scale == 0 &&
            std::memchr(text, '.', static_cast<size_t>(len)) == nullptr) {
            /* An integer beyond 64 bits, in decimal digits. */
            return bind_made_text(st, number, std::string(text, static_cast<size_t>(len)),
                                  type.sql_type, digits, 0, count, storage);
        }
        throw not_of_kind(number, kind);
    }
    case type_kind::real: {
        double d = 0;
        if (Tcl_GetDoubleFromObj(nullptr, obj, &d) != TCL_OK || std::isnan(d)) {
            throw not_of_kind(number, kind);
        }
        storage.numbers[at].real = d;
        *indicator = 0;
        return bind_one(st->hstmt, number, SQL_C_DOUBLE, type.sql_type, 15,
                        &storage.numbers[at].real, 0, indicator);
    }
    case type_kind::exact: {
        Tcl_Size len = 0;
        const char *text = Tcl_GetStringFromObj(obj, &len);
        size_t digits = 0, scale = 0;
        if (!plain_decimal(text, static_cast<size_t>(len), digits, scale)) {
            throw not_of_kind(number, kind);
        }
        SQLULEN size = type.has_precision ? type.precision : digits;
        SQLSMALLINT places = type.has_scale ? type.scale : static_cast<SQLSMALLINT>(scale);
        return bind_made_text(st, number, std::string(text, static_cast<size_t>(len)),
                              type.sql_type, size, places, count, storage);
    }
    case type_kind::binary:
        if (!holds_bytes_only(obj)) {
            throw valueError(
                value_message(number, "a binary parameter holds a character above U+00FF"));
        }
        return bind_bytes(st, number, obj, type.sql_type, indicator);
    case type_kind::date:
    case type_kind::time:
    case type_kind::timestamp: {
        Tcl_Size len = 0;
        const char *text = Tcl_GetStringFromObj(obj, &len);
        moment m;
        if (!m.parse(text, static_cast<size_t>(len))) {
            throw not_of_kind(number, kind);
        }
        std::string made;
        if (kind == type_kind::date) {
            /* A date read back as {ts '... 00:00:00'} binds as the date it is. */
            if (!m.has_date || (m.has_time && !m.at_midnight())) {
                throw not_of_kind(number, kind);
            }
            made = m.date_text();
        } else if (kind == type_kind::time) {
            /* A time read back as a timestamp carries a date that is no part of it. */
            if (!m.has_time) {
                throw not_of_kind(number, kind);
            }
            made = m.time_text();
        } else {
            if (!m.has_date) {
                throw not_of_kind(number, kind);
            }
            made = m.date_text() + " " + m.time_text();
        }
        SQLSMALLINT places = static_cast<SQLSMALLINT>(m.fraction.size());
        SQLULEN size = made.size();
        /*
         * ODBC's TIME has no fraction of a second, and drivers refuse one
         * (MariaDB's: 22008): such a time goes as text, which the
         * database converts to the column's type.
         */
        SQLSMALLINT sql_type = kind == type_kind::time && places > 0 ? SQL_CHAR : type.sql_type;
        return bind_made_text(st, number, std::move(made), sql_type, size,
                              kind == type_kind::date ? 0 : places, count, storage);
    }
    case type_kind::text:
        break;
    }
    Tcl_Size n = 0;
    const char *value = Tcl_GetStringFromObj(obj, &n);
    return bind_text(st, number, value, static_cast<size_t>(n), count, storage, type.sql_type);
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * parse_param_types --
 *
 *	Reads prepare's -types list.
 *
 * Results:
 *	One type per element; {} gives a type left undeclared.
 *
 * Side effects:
 *	Throws valueError for an element that is not "type ?precision?
 *	?scale?" with a known type and numbers that fit.
 *
 *----------------------------------------------------------------------
 */

std::vector<param_type> parse_param_types(Tcl_Interp *interp, Tcl_Obj *list)
{
    Tcl_Size n = 0;
    Tcl_Obj **items = nullptr;
    if (Tcl_ListObjGetElements(interp, list, &n, &items) != TCL_OK) {
        throw tclError();
    }
    std::vector<param_type> types(static_cast<size_t>(n));
    for (Tcl_Size i = 0; i < n; i++) {
        Tcl_Size words = 0;
        Tcl_Obj **word = nullptr;
        if (Tcl_ListObjGetElements(interp, items[i], &words, &word) != TCL_OK) {
            throw tclError();
        }
        if (words == 0) {
            continue;
        }
        const char *name = Tcl_GetString(word[0]);
        const declared_type *found = nullptr;
        for (const declared_type &t : declared_types) {
            if (std::strcmp(t.name, name) == 0) {
                found = &t;
            }
        }
        if (found == nullptr) {
            throw valueError(bad_type_message(name));
        }
        param_type &t = types[static_cast<size_t>(i)];
        t.from = param_type::origin::declared;
        t.sql_type = found->sql_type;
        long long value = 0;
        if (words > 3 || (words > 1 && !declared_number(word[1], 0x7fffffff, value))) {
            throw valueError("bad type \"" + std::string(Tcl_GetString(items[i])) +
                             "\": must be type ?precision? ?scale?");
        }
        if (words > 1) {
            t.precision = static_cast<SQLULEN>(value);
            t.has_precision = true;
        }
        if (words > 2) {
            if (!declared_number(word[2], 32767, value)) {
                throw valueError("bad type \"" + std::string(Tcl_GetString(items[i])) +
                                 "\": must be type ?precision? ?scale?");
            }
            t.scale = static_cast<SQLSMALLINT>(value);
            t.has_scale = true;
        }
    }
    return types;
}

/*
 *----------------------------------------------------------------------
 *
 * bind_value --
 *
 *	Binds a value of a statement's run (see pelmara.h).
 *
 *----------------------------------------------------------------------
 */

SQLRETURN bind_value(statement_handle *st, int number, Tcl_Obj *obj, Tcl_Obj *null_text,
                     const param_type *type, int count, bound_values &storage)
{
    SQLLEN *indicator = &storage.lengths[static_cast<size_t>(number - 1)];
    bool declared = type != nullptr && type->from == param_type::origin::declared;
    bool binary = type != nullptr && type->from != param_type::origin::none &&
                  is_binary_type(type->sql_type);
    if (!declared && !binary) {
        switch (untyped_kind_of(obj, null_text)) {
        case untyped_kind::varbinary:
            return bind_bytes(st, number, obj, SQL_VARBINARY, indicator);
        case untyped_kind::longvarbinary:
            return bind_bytes(st, number, obj, SQL_LONGVARBINARY, indicator);
        case untyped_kind::null:
            return bind_null(st, number, SQL_CHAR, indicator);
        case untyped_kind::text:
            break;
        }
        Tcl_Size n = 0;
        const char *value = Tcl_GetStringFromObj(obj, &n);
        return bind_text(st, number, value, static_cast<size_t>(n), count, storage);
    }
    /* A pure byte array is told first, as untyped_kind_of tells it. */
    if (binary && is_pure_bytes(obj)) {
        return bind_bytes(st, number, obj, type->sql_type, indicator);
    }
    if (is_null_text(obj, null_text)) {
        return bind_null(st, number, declared ? type->sql_type : SQL_CHAR, indicator);
    }
    if (declared) {
        return bind_declared(st, number, obj, *type, count, storage);
    }
    /* Described as binary: the value's bytes. */
    if (!holds_bytes_only(obj)) {
        throw valueError(value_message(number, "a binary parameter holds a character above U+00FF"));
    }
    return bind_bytes(st, number, obj, type->sql_type, indicator);
}

untyped_kind untyped_kind_of(Tcl_Obj *obj, Tcl_Obj *null_text)
{
    if (is_pure_bytes(obj)) {
        Tcl_Size n = 0;
        Tcl_GetByteArrayFromObj(obj, &n);
        return static_cast<SQLULEN>(n) > max_varbinary ? untyped_kind::longvarbinary
                                                       : untyped_kind::varbinary;
    }
    return is_null_text(obj, null_text) ? untyped_kind::null : untyped_kind::text;
}

bool is_null_text(Tcl_Obj *obj, Tcl_Obj *null_text)
{
    if (null_text == nullptr) {
        return false;
    }
    Tcl_Size a = 0, b = 0;
    const char *value = Tcl_GetStringFromObj(obj, &a);
    const char *text = Tcl_GetStringFromObj(null_text, &b);
    return a == b && std::memcmp(value, text, static_cast<size_t>(a)) == 0;
}
