/*
 * getinfo.cpp --
 *
 *	Driver information by category: the getinfo method asks SQLGetInfo
 *	for every item of one category table and lists each answer under
 *	the item's label, rendered as text, as a hexadecimal number, as the
 *	name of an enumerated value or as the list of names of its bits.
 */

#include <charconv>
#include <cstring>
#include <iterator>
#include <string>

#include "pelmara.h"

namespace {

/* Size of the buffer for text answers and formatted numbers. */
const SQLSMALLINT text_size = 4096;

/* The largest buffer that SQLGetInfo's 16-bit length can describe. */
const SQLSMALLINT max_text_size = 32767;

/* Shown for an enumerated value that the item's table does not name. */
const char unknown_value[] = "unknwon";

/*
 * The answer to one item. Numeric answers are read as one 32-bit
 * number; the storage is a full SQLULEN because the driver manager
 * writes handles (driverhdbc, driverhenv, driverhlib) at pointer width,
 * whatever the buffer size says. It is zeroed before each call, so a
 * 16-bit answer fills only the low half of the number.
 */
struct answer {
    char text[text_size];
    SQLULEN number;
    std::string long_text; /* a text answer too long for text */
    const char *whole = text; /* the text answer: in text or in long_text */

    SQLUINTEGER value32() const { return static_cast<SQLUINTEGER>(number); }
};

/*
 *----------------------------------------------------------------------
 *
 * find_category --
 *
 *	Looks a category name up in info_list, exactly and case-sensitively.
 *
 * Results:
 *	The category's entry, or null when there is none of that name.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

const ginfo_list *find_category(const char *name)
{
    for (const ginfo_list &entry : info_list) {
        if (std::strcmp(entry.label, name) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

/*
 * Askers of an answer, one per kind of call: each throws sqlError (of the
 * connection) when the driver refuses.
 *
 * A text answer is read whole however long the driver says it is, or
 * leaves it (read_whole_text), up to the most that SQLGetInfo's 16-bit
 * length can describe; ans.whole is set to it.
 */
void ask_text(SQLHDBC hdbc, SQLUSMALLINT infotype, answer &ans)
{
    auto ask = [hdbc, infotype](char *buf, SQLSMALLINT size, SQLSMALLINT *length) {
        if (!sql_ok(SQLGetInfo(hdbc, infotype, buf, size, length))) {
            throw sqlError(SQLERR_CONNECTION);
        }
    };
    ans.whole = read_whole_text<SQLSMALLINT>(ask, ans.text, text_size, max_text_size,
                                             ans.long_text);
}

/*
 * Asks for a numeric answer into ans.number, set to 0 first. The size
 * given is that of the 32-bit number; drivers ignore it for numeric
 * types.
 */
void ask_number(SQLHDBC hdbc, SQLUSMALLINT infotype, answer &ans)
{
    SQLSMALLINT length = 0;
    ans.number = 0;
    if (!sql_ok(SQLGetInfo(hdbc, infotype, &ans.number, sizeof(SQLUINTEGER), &length))) {
        throw sqlError(SQLERR_CONNECTION);
    }
}

/*
 * Renderers of an answer, one per kind: each appends the item's value
 * to the interpreter result.
 */

void render_text(Tcl_Interp *interp, const ginfo &, answer &ans)
{
    Tcl_AppendElement(interp, tcl_text(ans.whole).c_str());
}

/* A number as "0x%x" writes it: lower-case hexadecimal, no leading zeros. */
void render_number(Tcl_Interp *interp, const ginfo &, answer &ans)
{
    char *p = ans.text;
    *p++ = '0';
    *p++ = 'x';
    *std::to_chars(p, std::end(ans.text) - 1, ans.value32(), 16).ptr = '\0';
    Tcl_AppendElement(interp, ans.text);
}

void render_enumeration(Tcl_Interp *interp, const ginfo &item, answer &ans)
{
    const SQLINTEGER value = static_cast<SQLINTEGER>(ans.value32());
    for (SQLINTEGER i = 0; i < item.nvalues; i++) {
        if (item.values[i].value == value) {
            Tcl_AppendElement(interp, item.values[i].label);
            return;
        }
    }
    Tcl_AppendElement(interp, unknown_value);
}

void render_bits(Tcl_Interp *interp, const ginfo &item, answer &ans)
{
    const SQLUINTEGER bits = ans.value32();
    Tcl_AppendResult(interp, " {", nullptr);
    for (SQLINTEGER i = 0; i < item.nvalues; i++) {
        if ((static_cast<SQLUINTEGER>(item.values[i].value) & bits) != 0) {
            Tcl_AppendElement(interp, item.values[i].label);
        }
    }
    Tcl_AppendResult(interp, "}", nullptr);
}

typedef void ask_proc(SQLHDBC, SQLUSMALLINT, answer &);
typedef void render_proc(Tcl_Interp *, const ginfo &, answer &);

struct kind_entry {
    SQLINTEGER kind; /* the kind this row serves, which is its index */
    ask_proc *ask;
    render_proc *render;
};

/* How each kind of answer (info_kind) is asked for and shown. */
constexpr kind_entry kinds[info_kind::END] = {
    {0, nullptr, nullptr},
    {info_kind::TEXT, ask_text, render_text},
    {info_kind::NUM16, ask_number, render_number},
    {info_kind::NUM32, ask_number, render_number},
    {info_kind::ENUM16, ask_number, render_enumeration},
    {info_kind::ENUM32, ask_number, render_enumeration},
    {info_kind::MASK16, ask_number, render_bits},
    {info_kind::MASK32, ask_number, render_bits},
};

constexpr bool every_kind_at_its_index()
{
    for (SQLINTEGER i = 1; i < info_kind::END; i++) {
        if (kinds[i].kind != i || kinds[i].ask == nullptr || kinds[i].render == nullptr) {
            return false;
        }
    }
    return true;
}
static_assert(every_kind_at_its_index(), "kinds[] needs one row per kind, at the kind's index");

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * getinfo --
 *
 *	Lists the driver's answers for every item of a category.
 *
 * Results:
 *	TCL_OK; the interpreter result holds one {label value} pair per
 *	item, in table order.
 *
 * Side effects:
 *	One SQLGetInfo call per item, more for a text that fills the
 *	buffer (read_whole_text). Throws getinfoError for an unknown
 *	category and sqlError at the first item that the driver rejects.
 *
 *----------------------------------------------------------------------
 */

int getinfo(connection *conn, Tcl_Interp *interp, const char *category)
{
    const ginfo_list *found = find_category(category);
    if (found == nullptr) {
        throw getinfoError(category);
    }
    answer ans;
    for (SQLINTEGER row = 0; row < found->items; row++) {
        const ginfo &item = found->category[row];
        const kind_entry &kind = kinds[item.datatype];
        kind.ask(conn->hdbc, item.infotype, ans);
        Tcl_AppendResult(interp, row == 0 ? "{" : " {", item.label, nullptr);
        kind.render(interp, item, ans);
        Tcl_AppendResult(interp, "}", nullptr);
    }
    return TCL_OK;
}

/*
 * conn getinfo category
 *
 * Lists the driver's information of one category ("driver", "dbms",
 * "datasource", "sql", "limits", "scalarfunctions" or "conversion") as
 * {label value} pairs.
 */
int method_getinfo(connection *conn, Tcl_Interp *interp, int argc, const char *argv[])
{
    if (argc != 3) {
        throw argsError("getinfo category");
    }
    getinfo(conn, interp, argv[2]);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * getinfoError::explain --
 *
 *	Reports a category name that matches no category.
 *
 * Results:
 *	TCL_ERROR.
 *
 * Side effects:
 *	The interpreter result becomes the message, which lists the
 *	category names in the order of info_list.
 *
 *----------------------------------------------------------------------
 */

int getinfoError::explain(Tcl_Interp *interp) const
{
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "bad category \"", msg, "\", must be: ", info_list[0].label, nullptr);
    for (size_t i = 1; i < std::size(info_list); i++) {
        Tcl_AppendResult(interp, " | ", info_list[i].label, nullptr);
    }
    return TCL_ERROR;
}
