/*
 * command.cpp --
 *
 *	odbc_command, the command procedure of every connection command,
 *	and the methods that run SQL text and end transactions: execdirect
 *	(with bind_params), commit, rollback and nativesql.
 */

#include <cstring>

#include "pelmara.h"

namespace {

/*
 * A method of the connection command. A catalog method is run by
 * run_catalog from its ODBC call, argument count and usage text; every
 * other method by its own procedure.
 */
struct method_entry {
    const char *name;
    method_proc *proc;      /* null for a catalog method or an object method */
    catalog_method catalog; /* a catalog method's call, count and usage */
    method_obj_proc *obj_proc = nullptr; /* a method that takes its words as objects */
};

/*
 * The methods in the order in which their names are compared. Names are
 * matched exactly; there are no abbreviations. This order, like the
 * names, the usage texts and every message text, is interface: a new
 * method gets a new row, and no row moves.
 */
const method_entry methods[] = {
    {"execdirect", method_execdirect, {}},
    {"commit", method_commit, {}},
    {"rollback", method_rollback, {}},
    {"cget", method_cget, {}},
    {"configure", method_configure, {}},
    {"getfunctions", method_getfunctions, {}},
    {"gettypeinfo", nullptr, {call_gettypeinfo, any_count, nullptr}},
    {"nativesql", method_nativesql, {}},
    {"tables", nullptr, {call_tables, 6, "tables qualifier owner name type"}},
    {"tableprivileges", nullptr,
     {call_tableprivileges, 5, "tableprivileges qualifier owner name"}},
    {"columns", nullptr, {call_columns, 6, "columns qualifier owner table-name column-name"}},
    {"columnprivileges", nullptr,
     {call_columnprivileges, 6, "columnprivileges qualifier owner table-name column-name"}},
    {"statistics", nullptr,
     {call_statistics, 7, "statistics qualifier owner table-name unique|all ensure|quick"}},
    {"foreignkeys", nullptr,
     {call_foreignkeys, 8,
      "foreignkeys qualifier owner table-name foreign-qualifier foreign-owner foreign-table"}},
    {"primarykeys", nullptr, {call_primarykeys, 5, "primarykeys qualifier owner table-name"}},
    {"procedures", nullptr, {call_procedures, 5, "procedures qualifier owner procedure-name"}},
    {"procedurecolumns", nullptr,
     {call_procedurecolumns, 6, "procedurecolumns qualifier owner procedure-name column-name"}},
    {"specialcolumns", nullptr,
     {call_specialcolumns, 8,
      "specialcolumns bestrowid|rowver qualifier owner table-name "
      "currow|transaction|session nonulls|nullable"}},
    {"getinfo", method_getinfo, {}},
    {"prepare", nullptr, {}, method_prepare},
    {"rows", nullptr, {}, method_rows},
    {"foreach", nullptr, {}, method_foreach},
};

const method_entry *find_method(const char *name)
{
    for (const method_entry &m : methods) {
        if (std::strcmp(m.name, name) == 0) {
            return &m;
        }
    }
    return nullptr;
}

/* Largest buffer that nativesql asks the driver to fill. */
const SQLINTEGER max_native_size = 1 << 28;




int end_transaction(state *st, SQLUSMALLINT type)
{
    if (!sql_ok(SQLTransact(henv, st->hdbc, type))) {
        throw sqlError(SQLERR_CONNECTION);
    }
    return TCL_OK;
}

/*
 * The words of a command as strings, for the methods that take them so;
 * the strings live as long as the objects, which the caller holds.
 */
class word_strings {
  public:
    word_strings(int objc, Tcl_Obj *const objv[]) : words(static_cast<size_t>(objc) + 1)
    {
        for (int i = 0; i < objc; i++) {
            words[static_cast<size_t>(i)] = Tcl_GetString(objv[i]);
        }
        words[static_cast<size_t>(objc)] = nullptr;
    }
    const char **get() { return words.data(); }

  private:
    small_buffer<const char *, 16> words;
};

} // namespace

const char busy_message[] = "connection is busy";
const char too_many_params[] = "too many values: a statement takes at most 32767 parameters";

/*
 *----------------------------------------------------------------------
 *
 * odbc_command --
 *
 *	conn method ?params? ...
 *
 *	Command procedure of every connection command: selects the method
 *	by its exact name and runs it on the connection.
 *
 * Results:
 *	The method's code and result; TCL_ERROR with a report when the
 *	method fails or is unknown.
 *
 * Side effects:
 *	Whatever the method does.
 *
 *----------------------------------------------------------------------
 */

int odbc_command(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    state *st = static_cast<state *>(clientData);
    if (st->busy) {
        Tcl_AppendResult(interp, busy_message, nullptr);
        return TCL_ERROR;
    }
    in_call call(st);
    if (st->unsettled) {
        settle_statement(st);
    }
    try {
        if (objc < 2) {
            throw argsError("method ?params? ...");
        }
        const method_entry *method = find_method(Tcl_GetString(objv[1]));
        if (method == nullptr) {
            Tcl_AppendResult(interp, "unknown method: \"", Tcl_GetString(objv[1]), "\"", nullptr);
            return TCL_ERROR;
        }
        if (method->obj_proc != nullptr) {
            return method->obj_proc(st, interp, objc, objv);
        }
        word_strings argv(objc, objv);
        if (method->proc == nullptr) {
            return run_catalog(method->catalog, st, interp, objc, argv.get());
        }
        return method->proc(st, interp, objc, argv.get());
    } catch (...) {
        return explain_current(interp, st, Tcl_GetString(objv[0]));
    }
}

/*
 *----------------------------------------------------------------------
 *
 * free_statement, settle_statement --
 *
 *	Perform a set of cleanups of the connection's statement (cursor,
 *	column bindings, parameter bindings), in that order. The one rule:
 *	closing the cursor drops the column bindings as well, and the
 *	buffers of bound columns are freed only after the driver has let
 *	go of them (a successful unbind).
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	A cleanup that the driver refuses stays recorded in st->unsettled
 *	and is tried again by settle_statement, which odbc_command calls
 *	before the next method: bindings left in place would point at the
 *	argument strings of a finished command, or at freed buffers.
 *
 *----------------------------------------------------------------------
 */

void free_statement(state *st, int cleanups) noexcept
{
    static const struct {
        int cleanup;
        SQLUSMALLINT option;
    } steps[] = {
        {STATEMENT_CURSOR, SQL_CLOSE},
        {STATEMENT_COLUMNS, SQL_UNBIND},
        {STATEMENT_PARAMS, SQL_RESET_PARAMS},
    };
    if ((cleanups & STATEMENT_CURSOR) && st->bound != nullptr) {
        cleanups |= STATEMENT_COLUMNS;
    }
    for (const auto &step : steps) {
        if ((cleanups & step.cleanup) == 0) {
            continue;
        }
        if (!sql_ok(SQLFreeStmt(st->hstmt, step.option))) {
            st->unsettled |= step.cleanup;
            continue;
        }
        st->unsettled &= ~step.cleanup;
        if (step.cleanup == STATEMENT_COLUMNS) {
            free_column_buffers(st->bound);
            st->bound = nullptr;
        }
    }
}

void settle_statement(state *st) noexcept
{
    free_statement(st, st->unsettled);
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

SQLRETURN bind_text(state *st, int number, const char *value, size_t length, int count,
                    bound_values &storage)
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
    return SQLBindParameter(st->hstmt, static_cast<SQLUSMALLINT>(number), SQL_PARAM_INPUT,
                            SQL_C_CHAR, SQL_CHAR, length, 0, const_cast<char *>(value), 0,
                            indicator);
}

/*
 *----------------------------------------------------------------------
 *
 * bind_params --
 *
 *	Binds each value as a character input parameter, in place.
 *
 * Results:
 *	The number of parameters bound (0 for a count of 0 or less).
 *
 * Side effects:
 *	Parameters 1..argc of the statement are bound to the argument
 *	strings, as bind_text binds them. Throws sqlError (reset
 *	parameters) at the first binding that fails.
 *
 *----------------------------------------------------------------------
 */

int bind_params(state *st, int argc, const char *argv[], bound_values &storage)
{
    for (int i = 0; i < argc; i++) {
        if (!sql_ok(bind_text(st, i + 1, argv[i], std::strlen(argv[i]), argc, storage))) {
            throw sqlError(SQLERR_RESET_PARAMS);
        }
    }
    return std::max(argc, 0);
}

/*
 * conn execdirect sql-text ?value ...?
 *
 * Runs the text with the values bound as parameters 1, 2, ... and delivers
 * its outcome through get_results. The argument count is not checked.
 */
int method_execdirect(state *st, Tcl_Interp *interp, int argc, const char *argv[])
{
    int nvalues = argc - 3;
    if (nvalues > max_params) {
        throw msgError(too_many_params);
    }
    bound_values storage(nvalues > 0 ? static_cast<size_t>(nvalues) : 0);
    int reset = bind_params(st, nvalues, argv + 3, storage);

    driver_text sql(argv[2]);
    SQLRETURN rc = SQLExecDirect(st->hstmt, sql.sql(), SQL_NTS);
    if (!sql_ok(rc)) {
        /*
         * A failed statement may still leave state in the driver: MariaDB's
         * keeps its result columns and misreports the next statement
         * ("Commands out of sync") unless the cursor is closed. No other
         * call's cursor can be open here: a connection refuses a method
         * while one of its own runs.
         */
        throw sqlError(SQLERR_CLOSE_CURSOR | (reset != 0 ? SQLERR_RESET_PARAMS : 0));
    }
    free_statement(st, STATEMENT_PARAMS);
    get_results(st, interp);
    return TCL_OK;
}

/*
 * conn commit
 *
 * Commits the connection's transaction. Further words are ignored.
 */
int method_commit(state *st, Tcl_Interp *, int, const char *[])
{
    return end_transaction(st, SQL_COMMIT);
}

/*
 * conn rollback
 *
 * Rolls the connection's transaction back. Further words are ignored.
 */
int method_rollback(state *st, Tcl_Interp *, int, const char *[])
{
    return end_transaction(st, SQL_ROLLBACK);
}

/*
 * conn nativesql sql-statement
 *
 * Returns the driver's translation of the text, whole however long it is.
 */
int method_nativesql(state *st, Tcl_Interp *interp, int argc, const char *argv[])
{
    if (argc != 3) {
        throw argsError("nativesql sql-statement");
    }
    driver_text input(argv[2]);
    char first[2048];
    std::string larger;
    /*
     * SQLite's driver terminates the input, not the output, at the output
     * buffer's last byte: it would cut the script's own string there, or
     * write past its end. Each call gets a fresh copy of the input with
     * room for that stray terminator.
     */
    std::string scratch;
    auto translate = [st, &input, &scratch](char *buf, SQLINTEGER size, SQLINTEGER *len) {
        scratch.assign(input.c_str(), input.size());
        scratch.resize(std::max(input.size(), static_cast<size_t>(size)) + 1, '\0');
        if (!sql_ok(SQLNativeSql(st->hdbc, reinterpret_cast<SQLCHAR *>(&scratch[0]), SQL_NTS,
                                 reinterpret_cast<SQLCHAR *>(buf), size, len))) {
            throw sqlError(SQLERR_CONNECTION);
        }
    };
    const char *buf = read_whole_text<SQLINTEGER>(translate, first, sizeof first, max_native_size,
                                                  larger);
    Tcl_SetObjResult(interp, tcl_text_obj(buf, std::strlen(buf)));
    return TCL_OK;
}
