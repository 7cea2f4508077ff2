/*
 * command.cpp --
 *
 *	odbc_command, the command procedure of every connection command,
 *	and the methods that run SQL text and end transactions: execdirect
 *	(with bind_params), commit, rollback and nativesql.
 */

#include <cstring>
#include <vector>

#include "pelmara.h"

namespace {

struct method_entry {
    const char *name;
    method_proc *proc;
};

/*
 * The methods in the order in which their names are compared. Names are
 * matched exactly; there are no abbreviations.
 */
const method_entry methods[] = {
    {"execdirect", method_execdirect},
    {"commit", method_commit},
    {"rollback", method_rollback},
    {"cget", method_cget},
    {"configure", method_configure},
    {"getfunctions", method_getfunctions},
    {"gettypeinfo", method_gettypeinfo},
    {"nativesql", method_nativesql},
    {"tables", method_tables},
    {"tableprivileges", method_tableprivileges},
    {"columns", method_columns},
    {"columnprivileges", method_columnprivileges},
    {"statistics", method_statistics},
    {"foreignkeys", method_foreignkeys},
    {"primarykeys", method_primarykeys},
    {"procedures", method_procedures},
    {"procedurecolumns", method_procedurecolumns},
    {"specialcolumns", method_specialcolumns},
    {"getinfo", method_getinfo},
};

method_proc *find_method(const char *name)
{
    for (const method_entry &m : methods) {
        if (std::strcmp(m.name, name) == 0) {
            return m.proc;
        }
    }
    return nullptr;
}

/*
 * Length indicators of the bound parameters: they must stay put until
 * SQLExecDirect has returned. Small counts live on the stack.
 */
class param_lengths {
  public:
    explicit param_lengths(int count)
    {
        if (count > static_cast<int>(sizeof fixed / sizeof fixed[0])) {
            heap.resize(count);
        }
    }
    SQLLEN *data() { return heap.empty() ? fixed : heap.data(); }

  private:
    SQLLEN fixed[16];
    std::vector<SQLLEN> heap;
};

/* Largest buffer that nativesql asks the driver to fill. */
const SQLINTEGER max_native_size = 1 << 28;

/*
 * Keeps a connection's record alive for the length of one call, so that a
 * script run from inside the call (a variable trace) may delete the
 * connection command without freeing the record under the call's feet;
 * counts the calls in progress meanwhile.
 */
class preserved {
  public:
    explicit preserved(state *st) : st(st)
    {
        Tcl_Preserve(st);
        st->calls++;
    }
    ~preserved()
    {
        st->calls--;
        Tcl_Release(st);
    }
    preserved(const preserved &) = delete;
    preserved &operator=(const preserved &) = delete;

  private:
    state *st;
};

int end_transaction(state *st, SQLUSMALLINT type)
{
    if (!sql_ok(SQLTransact(henv, st->hdbc, type))) {
        throw sqlError(SQLERR_CONNECTION);
    }
    return TCL_OK;
}

} // namespace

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

int odbc_command(ClientData clientData, Tcl_Interp *interp, int argc, const char *argv[])
{
    state *st = static_cast<state *>(clientData);
    preserved keep(st);
    if (st->unsettled) {
        settle_statement(st);
    }
    try {
        if (argc < 2) {
            throw argsError("method ?params? ...");
        }
        method_proc *proc = find_method(argv[1]);
        if (proc == nullptr) {
            Tcl_AppendResult(interp, "unknown method: \"", argv[1], "\"", nullptr);
            return TCL_ERROR;
        }
        return proc(st, interp, argc, argv);
    } catch (const sqlError &e) {
        return e.explain(interp, st);
    } catch (const argsError &e) {
        return e.explain(interp, argv[0]);
    } catch (const msgError &e) {
        return e.explain(interp);
    } catch (const connOptsError &e) {
        return e.explain(interp);
    } catch (const getinfoError &e) {
        return e.explain(interp);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * free_statement, settle_statement --
 *
 *	Close the cursor and/or drop the parameter bindings of the
 *	connection's statement.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	A cleanup that the driver refuses stays recorded in st->unsettled
 *	and is tried again by settle_statement, which odbc_command calls
 *	before the next method: bindings left in place would point at the
 *	argument strings of a finished command.
 *
 *----------------------------------------------------------------------
 */

void free_statement(state *st, int cleanup) noexcept
{
    SQLUSMALLINT option = (cleanup == SQLERR_CLOSE_CURSOR) ? SQL_CLOSE : SQL_RESET_PARAMS;
    if (sql_ok(SQLFreeStmt(st->hstmt, option))) {
        st->unsettled &= ~cleanup;
    } else {
        st->unsettled |= cleanup;
    }
}

void settle_statement(state *st) noexcept
{
    for (int cleanup : {SQLERR_CLOSE_CURSOR, SQLERR_RESET_PARAMS}) {
        if (st->unsettled & cleanup) {
            free_statement(st, cleanup);
        }
    }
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
 *	strings, each with its own length in lengths[i]. Throws sqlError
 *	(reset parameters) at the first binding that fails.
 *
 *----------------------------------------------------------------------
 */

int bind_params(state *st, int argc, const char *argv[], SQLLEN *lengths)
{
    if (argc <= 0) {
        return 0;
    }
    for (int i = 0; i < argc; i++) {
        SQLULEN len = std::strlen(argv[i]);
        lengths[i] = static_cast<SQLLEN>(len);
        SQLRETURN rc = SQLBindParameter(st->hstmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                        SQL_C_CHAR, SQL_CHAR, len, 0,
                                        const_cast<char *>(argv[i]), 0, &lengths[i]);
        if (!sql_ok(rc)) {
            throw sqlError(SQLERR_RESET_PARAMS);
        }
    }
    return argc;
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
    param_lengths lengths(nvalues);
    int reset = bind_params(st, nvalues, argv + 3, lengths.data());

    SQLRETURN rc = SQLExecDirect(st->hstmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(argv[2])),
                                 SQL_NTS);
    if (!sql_ok(rc)) {
        /*
         * A failed statement may still leave state in the driver: MariaDB's
         * keeps its result columns and misreports the next statement
         * ("Commands out of sync") unless the cursor is closed. Called from
         * inside another call of the connection, the statement failed for
         * that call's open cursor, which must stay open.
         */
        int close = (st->calls == 1) ? SQLERR_CLOSE_CURSOR : 0;
        throw sqlError(close | (reset != 0 ? SQLERR_RESET_PARAMS : 0));
    }
    free_statement(st, SQLERR_RESET_PARAMS);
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
    SQLCHAR *text = reinterpret_cast<SQLCHAR *>(const_cast<char *>(argv[2]));
    char first[2048];
    std::string larger;
    auto translate = [st, text](char *buf, SQLINTEGER size, SQLINTEGER *len) {
        if (!sql_ok(SQLNativeSql(st->hdbc, text, SQL_NTS, reinterpret_cast<SQLCHAR *>(buf), size,
                                 len))) {
            throw sqlError(SQLERR_CONNECTION);
        }
    };
    const char *buf = read_whole_text<SQLINTEGER>(translate, first, sizeof first, max_native_size,
                                                  larger);
    set_result_copy(interp, buf);
    return TCL_OK;
}
