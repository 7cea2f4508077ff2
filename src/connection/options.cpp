/*
 * options.cpp --
 *
 *	Connection options: the methods cget and configure, which read and
 *	set five ODBC connection options under names with a leading dash.
 *	One table, connect_option, names the options in their order, and
 *	each row's kind says how the option is read and written. No option
 *	is kept here: every read asks the driver (or, for the trace
 *	options, the driver manager) and every write goes straight to it.
 */

#include <cstring>
#include <iterator>
#include <limits>

#include "pelmara.h"

/*
 * The driver manager's SQLGetConnectAttr, which the ODBC 2 headers do not
 * declare. unixODBC answers the trace file attribute itself, bounded by
 * the buffer length given, with the full length of the name.
 */
extern "C" SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC hdbc, SQLINTEGER attribute,
                                               SQLPOINTER value, SQLINTEGER size,
                                               SQLINTEGER *length);

namespace {

/*
 * The words of a numeric option's values. A table ends with a null word;
 * a number it does not list reads as "unknown".
 */
struct option_word {
    SQLUINTEGER number;
    const char *word;
};

const option_word access_modes[] = {
    {SQL_MODE_READ_ONLY, "readonly"},
    {SQL_MODE_READ_WRITE, "readwrite"},
    {0, nullptr},
};

/* SQL_AUTOCOMMIT_OFF/ON and SQL_OPT_TRACE_OFF/ON share these numbers. */
const option_word switch_states[] = {
    {0, "off"},
    {1, "on"},
    {0, nullptr},
};

const char unknown_value[] = "unknown";

const char bad_access_mode[] =
    "bad value for option \"-accessmode\" must be: readonly or readwrite";

/* The largest text that a bounded read of an option gives whole. */
const SQLINTEGER max_text_size = std::numeric_limits<SQLINTEGER>::max();

const char *word_of_number(const option_word *words, SQLUINTEGER number)
{
    for (; words->word != nullptr; words++) {
        if (words->number == number) {
            return words->word;
        }
    }
    return unknown_value;
}

const option_word *entry_of_word(const option_word *words, const char *word)
{
    for (; words->word != nullptr; words++) {
        if (std::strcmp(words->word, word) == 0) {
            return words;
        }
    }
    return nullptr;
}

void set_connect_option(connection *conn, SQLUSMALLINT option, SQLULEN param)
{
    if (!sql_ok(SQLSetConnectOption(conn->hdbc, option, param))) {
        throw sqlError(SQLERR_CONNECTION);
    }
}

} // namespace

/*
 * How one kind of option is read and written. read gives the value as
 * text (in value, or a constant word); write sets it from the script's
 * word and returns TCL_OK, or TCL_ERROR with Tcl's own message in the
 * interpreter result. Both throw sqlError (of the connection) when the
 * driver refuses, and write throws msgError with bad_word for a word that
 * words does not list.
 */
struct option_kind {
    const char *(*read)(connection *conn, const connect_option_entry &option, option_text &value);
    int (*write)(connection *conn, Tcl_Interp *interp, const connect_option_entry &option,
                 const char *word);
    const option_word *words; /* a numeric option's numbers and their words */
    const char *bad_word;     /* the message for a word that words does not list */
};

namespace {

/*
 * A numeric option, read as the word of its number ("unknown" for a
 * number without one). Drivers answer in 32 bits; room for 64 all the
 * same, as a driver behind the driver manager's mapping to
 * SQLGetConnectAttr may write a full SQLULEN. The low 32 bits are the
 * answer.
 */
const char *read_number(connection *conn, const connect_option_entry &option, option_text &)
{
    SQLULEN answer = 0;
    if (!sql_ok(SQLGetConnectOption(conn->hdbc, option.identifier, &answer))) {
        throw sqlError(SQLERR_CONNECTION);
    }
    return word_of_number(option.kind->words, static_cast<SQLUINTEGER>(answer));
}

/*
 * A text option that the driver answers. SQLGetConnectOption takes no
 * buffer size; ODBC 2 allows an option string 256 bytes
 * (SQL_MAX_OPTION_STRING_LENGTH) and the terminator, and value.first has
 * room to spare.
 */
const char *read_driver_text(connection *conn, const connect_option_entry &option, option_text &value)
{
    value.first[0] = '\0';
    if (!sql_ok(SQLGetConnectOption(conn->hdbc, option.identifier, value.first))) {
        throw sqlError(SQLERR_CONNECTION);
    }
    value.first[std::size(value.first) - 1] = '\0';
    return value.first;
}

#ifndef PELMARA_IODBC
/*
 * The trace file name, which the driver manager keeps for the whole
 * process: a script in any interpreter may have made it any length.
 * unixODBC's SQLGetConnectOption would copy it whole into a buffer of
 * unknown size; its SQLGetConnectAttr copies no more than the size it is
 * given and reports the full length, so the name is read whole by
 * read_whole_text.
 */
const char *read_manager_text(connection *conn, const connect_option_entry &option, option_text &value)
{
    auto ask = [conn, &option](char *buf, SQLINTEGER size, SQLINTEGER *length) {
        if (!sql_ok(SQLGetConnectAttr(conn->hdbc, option.identifier, buf, size, length))) {
            throw sqlError(SQLERR_CONNECTION);
        }
    };
    return read_whole_text<SQLINTEGER>(ask, value.first,
                                       static_cast<SQLINTEGER>(std::size(value.first)),
                                       max_text_size, value.larger);
}
#else
/*
 * iODBC copies the trace file name whole whatever size it is given, with
 * SQLGetConnectAttr as with SQLGetConnectOption (and crashes on a null
 * buffer): no read of it is bounded. A name set through configure is
 * therefore kept shorter than the buffer (write_manager_text), which
 * also holds any path the system allows, and read as a driver's text is.
 */
const auto read_manager_text = read_driver_text;

const char trace_name_too_long[] = "trace file name too long: iODBC takes at most 8191 bytes";
#endif

/* One of the words of the option's table, exactly; any other is an error. */
int write_word(connection *conn, Tcl_Interp *, const connect_option_entry &option, const char *word)
{
    const option_word *entry = entry_of_word(option.kind->words, word);
    if (entry == nullptr) {
        throw msgError(option.kind->bad_word);
    }
    set_connect_option(conn, option.identifier, entry->number);
    return TCL_OK;
}

/* Any Tcl boolean: 1 for true, 0 for false. */
int write_boolean(connection *conn, Tcl_Interp *interp, const connect_option_entry &option,
                  const char *word)
{
    int on = 0;
    if (Tcl_GetBoolean(interp, word, &on) != TCL_OK) {
        return TCL_ERROR;
    }
    set_connect_option(conn, option.identifier, on ? 1 : 0);
    return TCL_OK;
}

/* The word itself, in real UTF-8, as the option's text. */
int write_text(connection *conn, Tcl_Interp *, const connect_option_entry &option, const char *word)
{
    driver_text text(word);
    set_connect_option(conn, option.identifier, reinterpret_cast<SQLULEN>(text.c_str()));
    return TCL_OK;
}

#ifdef PELMARA_IODBC
/* The trace file name, no longer than what a read of it can hold. */
int write_manager_text(connection *conn, Tcl_Interp *, const connect_option_entry &option,
                       const char *word)
{
    driver_text text(word);
    if (text.size() >= sizeof(option_text::first)) {
        throw msgError(trace_name_too_long);
    }
    set_connect_option(conn, option.identifier, reinterpret_cast<SQLULEN>(text.c_str()));
    return TCL_OK;
}
#else
const auto write_manager_text = write_text;
#endif

const option_kind access_mode = {read_number, write_word, access_modes, bad_access_mode};
const option_kind switch_state = {read_number, write_boolean, switch_states, nullptr};
const option_kind text_of_driver = {read_driver_text, write_text, nullptr, nullptr};
const option_kind text_of_manager = {read_manager_text, write_manager_text, nullptr, nullptr};

} // namespace

/*
 * The options, in alphabetical order: the order of lookup, of the listing
 * of configure and of the names in the bad-option message. Each row's
 * kind decides how its value is read and written.
 */
const connect_option_entry connect_option[5] = {
    {"-accessmode", SQL_ACCESS_MODE, &access_mode},
    {"-autocommit", SQL_AUTOCOMMIT, &switch_state},
    {"-currentqualifier", SQL_CURRENT_QUALIFIER, &text_of_driver},
    {"-opttrace", SQL_OPT_TRACE, &switch_state},
    {"-opttracefile", SQL_OPT_TRACEFILE, &text_of_manager},
};

namespace {

const size_t option_count = std::size(connect_option);

/*
 *----------------------------------------------------------------------
 *
 * list_options --
 *
 *	Builds the listing of configure without words.
 *
 * Results:
 *	TCL_OK; the interpreter result is a list of {name value} pairs in
 *	table order.
 *
 * Side effects:
 *	Throws sqlError at the first option the driver cannot read; its
 *	report replaces the partial listing.
 *
 *----------------------------------------------------------------------
 */

int list_options(connection *conn, Tcl_Interp *interp)
{
    option_text value;
    for (size_t i = 0; i < option_count; i++) {
        Tcl_AppendResult(interp, i == 0 ? "{" : " {", connect_option[i].name, nullptr);
        Tcl_AppendElement(interp, tcl_text(cget(conn, connect_option[i], value)).c_str());
        Tcl_AppendResult(interp, "}", nullptr);
    }
    return TCL_OK;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * find_option --
 *
 *	Looks an option name up, exactly and case-sensitively.
 *
 * Results:
 *	The option's row of connect_option.
 *
 * Side effects:
 *	Throws connOptsError with the word when no option has that name.
 *
 *----------------------------------------------------------------------
 */

const connect_option_entry &find_option(const char *option)
{
    for (const connect_option_entry &entry : connect_option) {
        if (std::strcmp(entry.name, option) == 0) {
            return entry;
        }
    }
    throw connOptsError(option);
}

/*
 *----------------------------------------------------------------------
 *
 * connOptsError::explain --
 *
 *	Reports an option word that names no connection option.
 *
 * Results:
 *	TCL_ERROR.
 *
 * Side effects:
 *	The interpreter result becomes the bad-option message, which names
 *	every option in table order. No error code is set.
 *
 *----------------------------------------------------------------------
 */

int connOptsError::explain(Tcl_Interp *interp) const
{
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "bad connection option \"", msg, "\", must be: ", nullptr);
    for (size_t i = 0; i + 1 < option_count; i++) {
        Tcl_AppendResult(interp, connect_option[i].name, ", ", nullptr);
    }
    Tcl_AppendResult(interp, connect_option[option_count - 1].name, nullptr);
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * cget --
 *
 *	Reads one option's current value from the driver as text, as the
 *	option's kind reads it.
 *
 * Results:
 *	The value: the driver's own text for a text option, whole (the
 *	trace file name however long), or the word for the number of a
 *	numeric option ("unknown" for a number without one). It lives in
 *	value, or is a constant word, until value is used again.
 *
 * Side effects:
 *	Throws sqlError when the driver refuses.
 *
 *----------------------------------------------------------------------
 */

const char *cget(connection *conn, const connect_option_entry &option, option_text &value)
{
    return option.kind->read(conn, option, value);
}

/*
 *----------------------------------------------------------------------
 *
 * config --
 *
 *	The work of configure, on the words after the method name.
 *
 * Results:
 *	TCL_OK, with the listing of all options when there are no words
 *	and an empty result otherwise; TCL_ERROR when Tcl_GetBoolean
 *	rejects a value (its message is the result).
 *
 * Side effects:
 *	Sets the options pair by pair, first to last. A failing pair ends
 *	the command; the pairs before it stay in effect. Throws argsError
 *	for an odd number of words, connOptsError, msgError and sqlError.
 *
 *----------------------------------------------------------------------
 */

int config(connection *conn, Tcl_Interp *interp, int argc, const char *argv[])
{
    if (argc == 0) {
        return list_options(conn, interp);
    }
    if (argc % 2 != 0) {
        throw argsError("configure ?-option value? ...");
    }
    for (int i = 0; i < argc; i += 2) {
        const connect_option_entry &option = find_option(argv[i]);
        if (option.kind->write(conn, interp, option, argv[i + 1]) != TCL_OK) {
            return TCL_ERROR;
        }
    }
    return TCL_OK;
}

/*
 * conn cget option
 *
 * Returns the option's current value: readonly or readwrite for
 * -accessmode, on or off for -autocommit and -opttrace, the driver's text
 * for -currentqualifier and -opttracefile.
 */
int method_cget(connection *conn, Tcl_Interp *interp, int argc, const char *argv[])
{
    if (argc != 3) {
        throw argsError("cget option");
    }
    option_text value;
    set_result_copy(interp, tcl_text(cget(conn, find_option(argv[2]), value)).c_str());
    return TCL_OK;
}

/*
 * conn configure ?-option value? ...
 *
 * Without words, lists every option with its value; otherwise sets each
 * option to the value that follows it.
 */
int method_configure(connection *conn, Tcl_Interp *interp, int argc, const char *argv[])
{
    return config(conn, interp, argc - 2, argv + 2);
}
