/*
 * readers.cpp --
 *
 *	What the readers do rarely: character values longer than their
 *	buffer, binary values, read whole however long, and the byte
 *	arrays made for them without letting Tcl panic. The reading of
 *	every other value is inline, in results.h.
 */

#include "results/readers.h"
#include "results/stores.h"

void free_column_buffers(column_buffers *buffers) noexcept
{
    delete buffers;
}

namespace results {

/*
 * Dates and times of results as values: the fields in the object's
 * internal representation, its text made from them when Tcl asks for it,
 * exactly as timestamp_text makes it. Nothing else converts to the type.
 */
static_assert(sizeof(TIMESTAMP_STRUCT) <= sizeof(Tcl_Obj::internalRep),
              "a date and time fits in an object");

/* The copy of a value whose internal representation is all it holds. */
void held_dup(Tcl_Obj *from, Tcl_Obj *to)
{
    to->internalRep = from->internalRep;
    to->typePtr = from->typePtr;
}

/* Gives obj the text of length bytes, as Tcl's own string. */
void give_text(Tcl_Obj *obj, const char *text, size_t length)
{
    obj->bytes = static_cast<char *>(Tcl_Alloc(static_cast<Tcl_Size>(length) + 1));
    std::memcpy(obj->bytes, text, length);
    obj->bytes[length] = '\0';
    obj->length = static_cast<Tcl_Size>(length);
}

void timestamp_string(Tcl_Obj *obj)
{
    TIMESTAMP_STRUCT ts;
    std::memcpy(&ts, &obj->internalRep, sizeof ts);
    char text[timestamp_room];
    give_text(obj, text, timestamp_chars(ts, text, sizeof text, true));
}

/*
 * A type of values held whole in their objects, its other members (Tcl 9
 * has more of them than 8.6) zero: nothing converts to it, and it has no
 * list operations of its own.
 */
Tcl_ObjType held_type(const char *name, Tcl_UpdateStringProc *make_text)
{
    Tcl_ObjType type{};
    type.name = name;
    type.dupIntRepProc = held_dup;
    type.updateStringProc = make_text;
    return type;
}
const Tcl_ObjType timestamp_type = held_type("pelmara timestamp", timestamp_string);

/*
 * Compact texts (compact_text_obj): the bytes of the internal
 * representation, its last byte the text's length. A short text is its
 * own bytes; a text of digits is one character in four bits, the first
 * of each byte in its low half.
 */
const size_t held_bytes = sizeof(Tcl_Obj::internalRep);
const size_t short_text_room = held_bytes - 1;
const size_t digits_room = 2 * (held_bytes - 1);
const char digit_chars[] = "0123456789-.: +e";
static_assert(sizeof digit_chars == 17, "sixteen characters, four bits each");

/* Each character's code in a text of digits, 16 for one that has none. */
const struct digit_codes {
    unsigned char code[256];
    digit_codes()
    {
        std::memset(code, 16, sizeof code);
        for (unsigned char c = 0; c < 16; c++) {
            code[static_cast<unsigned char>(digit_chars[c])] = c;
        }
    }
} digit_code;

const unsigned char *held_of(const Tcl_Obj *obj)
{
    return reinterpret_cast<const unsigned char *>(&obj->internalRep);
}

void short_text_string(Tcl_Obj *obj)
{
    const unsigned char *held = held_of(obj);
    give_text(obj, reinterpret_cast<const char *>(held), held[held_bytes - 1]);
}

void digits_string(Tcl_Obj *obj)
{
    const unsigned char *held = held_of(obj);
    size_t length = held[held_bytes - 1];
    char text[digits_room];
    for (size_t i = 0; i < length; i++) {
        unsigned code = i % 2 == 0 ? held[i / 2] & 0x0fu : held[i / 2] >> 4;
        text[i] = digit_chars[code];
    }
    give_text(obj, text, length);
}

const Tcl_ObjType short_text_type = held_type("pelmara short text", short_text_string);
const Tcl_ObjType digits_type = held_type("pelmara digits", digits_string);

/* True for Tcl's integer types, "int" and 8.6's "wideInt". */
bool is_integer_type(const Tcl_ObjType *type)
{
    return type != nullptr &&
           (std::strcmp(type->name, "int") == 0 || std::strcmp(type->name, "wideInt") == 0);
}

bool same_value(Tcl_Obj *a, Tcl_Obj *b)
{
    if (a->typePtr != b->typePtr) {
        return false;
    }
    if (a->typePtr == nullptr) {
        return a->bytes != nullptr && b->bytes != nullptr && a->length == b->length &&
               std::memcmp(a->bytes, b->bytes, static_cast<size_t>(a->length)) == 0;
    }
    if (a->typePtr == &timestamp_type || a->typePtr == &short_text_type ||
        a->typePtr == &digits_type) {
        /* What the object holds is all of the value, unused bytes zero. */
        return std::memcmp(&a->internalRep, &b->internalRep, held_bytes) == 0;
    }
    Tcl_WideInt x = 0, y = 0;
    return a->bytes == nullptr && b->bytes == nullptr && is_integer_type(a->typePtr) &&
           Tcl_GetWideIntFromObj(nullptr, a, &x) == TCL_OK &&
           Tcl_GetWideIntFromObj(nullptr, b, &y) == TCL_OK && x == y;
}

/* A new object without a text, holding the bytes given as its value. */
Tcl_Obj *held_obj_of(const Tcl_ObjType *type, const void *held)
{
    Tcl_Obj *obj = Tcl_NewObj();
    Tcl_InvalidateStringRep(obj);
    std::memcpy(&obj->internalRep, held, held_bytes);
    obj->typePtr = type;
    return obj;
}

Tcl_Obj *timestamp_obj(const TIMESTAMP_STRUCT &ts)
{
    unsigned char held[held_bytes] = {};
    std::memcpy(held, &ts, sizeof ts);
    return held_obj_of(&timestamp_type, held);
}

Tcl_Obj *compact_text_obj(const char *text, size_t length)
{
    if (length == 0 || length > digits_room) {
        return nullptr;
    }
    unsigned char held[held_bytes] = {};
    held[held_bytes - 1] = static_cast<unsigned char>(length);
    if (length <= short_text_room && plain_ascii(text, length)) {
        std::memcpy(held, text, length);
        return held_obj_of(&short_text_type, held);
    }
    for (size_t i = 0; i < length; i++) {
        unsigned code = digit_code.code[static_cast<unsigned char>(text[i])];
        if (code > 15) {
            return nullptr;
        }
        held[i / 2] = static_cast<unsigned char>(held[i / 2] | (i % 2 == 0 ? code : code << 4));
    }
    return held_obj_of(&digits_type, held);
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

} // namespace results
