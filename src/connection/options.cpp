/*
 * options.cpp --
 *
 *	Connection options: the methods cget and configure, which read and
 *	set five ODBC connection options under names with a leading dash.
 *	No option is kept here: every read asks the driver and every write
 *	goes straight to it.
 */

#include <cstring>

#include "pelmara.h"

/*
 * The options, in alphabetical order: the order of lookup, of the listing
 * of configure and of the names in the bad-option message.
 */
const connect_option_entry connect_option[5] = {
    {"-accessmode", SQL_ACCESS_MODE},
    {"-autocommit", SQL_AUTOCOMMIT},
    {"-currentqualifier", SQL_CURRENT_QUALIFIER},
    {"-opttrace", SQL_OPT_TRACE},
    {"-opttracefile", SQL_OPT_TRACEFILE},
};

namespace {

const size_t option_count = sizeof connect_option / sizeof connect_option[0];

/*
 * Room for an option's text. ODBC 2.x allows an option string 256 bytes
 * (SQL_MAX_OPTION_STRING_LENGTH), but SQLGetConnectOption takes no buffer
 * size and the driver manager copies its trace file name whole, however
 * long the script made it: the buffer holds any path the system allows.
 */
const size_t value_size = 8192;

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

/*
 *----------------------------------------------------------------------
 *
 * numeric_words --
 *
 *	Tells a numeric option from a text option.
 *
 * Results:
 *	The word table of a numeric option; null for a text option
 *	(-currentqualifier, -opttracefile).
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

const option_word *numeric_words(SQLUSMALLINT option)
{
    switch (option) {
    case SQL_ACCESS_MODE:
        return access_modes;
    case SQL_AUTOCOMMIT:
    case SQL_OPT_TRACE:
        return switch_states;
    default:
        return nullptr;
    }
}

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

void set_connect_option(state *st, SQLUSMALLINT option, SQLULEN param)
{
    if (!sql_ok(SQLSetConnectOption(st->hdbc, option, param))) {
        throw sqlError(SQLERR_CONNECTION);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * set_option --
 *
 *	Sets one option from its value word.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with Tcl_GetBoolean's message in the
 *	interpreter result when a boolean option gets a word that is no
 *	boolean.
 *
 * Side effects:
 *	The driver's option changes. Throws msgError for an access mode
 *	other than readonly and readwrite, sqlError when the driver
 *	refuses the value.
 *
 *----------------------------------------------------------------------
 */

int set_option(state *st, Tcl_Interp *interp, SQLUSMALLINT option, const char *value)
{
    switch (option) {
    case SQL_ACCESS_MODE: {
        const option_word *mode = entry_of_word(access_modes, value);
        if (mode == nullptr) {
            throw msgError(bad_access_mode);
        }
        set_connect_option(st, option, mode->number);
        break;
    }
    case SQL_AUTOCOMMIT:
    case SQL_OPT_TRACE: {
        int on = 0;
        if (Tcl_GetBoolean(interp, value, &on) != TCL_OK) {
            return TCL_ERROR;
        }
        set_connect_option(st, option, on ? 1 : 0);
        break;
    }
    default:
        set_connect_option(st, option, reinterpret_cast<SQLULEN>(value));
        break;
    }
    return TCL_OK;
}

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

int list_options(state *st, Tcl_Interp *interp)
{
    for (size_t i = 0; i < option_count; i++) {
        Tcl_AppendResult(interp, i == 0 ? "{" : " {", connect_option[i].name, nullptr);
        char value[value_size];
        cget(st, connect_option[i].identifier, value);
        Tcl_AppendElement(interp, value);
        Tcl_AppendResult(interp, "}", nullptr);
    }
    return TCL_OK;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * option_identifier --
 *
 *	Looks an option name up, exactly and case-sensitively.
 *
 * Results:
 *	The ODBC connection option number.
 *
 * Side effects:
 *	Throws connOptsError with the word when no option has that name.
 *
 *----------------------------------------------------------------------
 */

SQLUSMALLINT option_identifier(const char *option)
{
    for (const connect_option_entry &entry : connect_option) {
        if (std::strcmp(entry.name, option) == 0) {
            return entry.identifier;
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
 *	Reads one option's current value from the driver as text.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes the value into the caller's buffer of 257 bytes: the
 *	driver's own text for a text option, the word for the number of a
 *	numeric option ("unknown" for a number without one). Throws
 *	sqlError when the driver refuses.
 *
 *----------------------------------------------------------------------
 */

void cget(state *st, SQLUSMALLINT option, char *value)
{
    const option_word *words = numeric_words(option);
    if (words == nullptr) {
        if (!sql_ok(SQLGetConnectOption(st->hdbc, option, value))) {
            throw sqlError(SQLERR_CONNECTION);
        }
        return;
    }
    /*
     * Drivers answer in 32 bits; room for 64 all the same, as a driver
     * behind the driver manager's mapping to SQLGetConnectAttr may write
     * a full SQLULEN. The low 32 bits are the answer.
     */
    SQLULEN answer = 0;
    if (!sql_ok(SQLGetConnectOption(st->hdbc, option, &answer))) {
        throw sqlError(SQLERR_CONNECTION);
    }
    std::strcpy(value, word_of_number(words, static_cast<SQLUINTEGER>(answer)));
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

int config(state *st, Tcl_Interp *interp, int argc, const char *argv[])
{
    if (argc == 0) {
        return list_options(st, interp);
    }
    if (argc % 2 != 0) {
        throw argsError("configure ?-option value? ...");
    }
    for (int i = 0; i < argc; i += 2) {
        if (set_option(st, interp, option_identifier(argv[i]), argv[i + 1]) != TCL_OK) {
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
int method_cget(state *st, Tcl_Interp *interp, int argc, const char *argv[])
{
    if (argc != 3) {
        throw argsError("cget option");
    }
    SQLUSMALLINT option = option_identifier(argv[2]);
    char value[value_size];
    cget(st, option, value);
    set_result_copy(interp, value);
    return TCL_OK;
}

/*
 * conn configure ?-option value? ...
 *
 * Without words, lists every option with its value; otherwise sets each
 * option to the value that follows it.
 */
int method_configure(state *st, Tcl_Interp *interp, int argc, const char *argv[])
{
    return config(st, interp, argc - 2, argv + 2);
}
