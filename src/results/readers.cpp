/*
 * readers.cpp --
 *
 *	What the readers do rarely: character values longer than their
 *	buffer, binary values, read whole however long, and the byte
 *	arrays made for them without letting Tcl panic. The reading of
 *	every other value is inline, in results.h.
 */

#include "results/readers.h"

void free_column_buffers(column_buffers *buffers) noexcept
{
    delete buffers;
}

namespace results {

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
