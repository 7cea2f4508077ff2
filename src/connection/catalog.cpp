/*
 * catalog.cpp --
 *
 *	The catalog methods of the connection command (tables, columns,
 *	keys, statistics, privileges, procedures, special columns) and
 *	gettypeinfo. Each is one ODBC call function here, which turns
 *	keyword words into the numbers its ODBC function takes and runs the
 *	function on the connection's statement, and one row of the method
 *	table (command.cpp), which gives its name, argument count and usage
 *	text. run_catalog checks the count, makes the call and hands the
 *	result set to get_results.
 *
 *	Every text argument is the script's own word with the length
 *	SQL_NTS: an empty word reaches the driver as an empty string, never
 *	as a null pointer, and search patterns are passed unchanged.
 */

#include <cstring>
#include <string>

#include "pelmara.h"

namespace {

/* The most words a catalog method takes (foreignkeys, specialcolumns). */
const int max_words = 6;

/*
 * A keyword word and the number it selects; every word that a table
 * does not name selects the table's fallback.
 */
struct keyword {
    const char *word;
    SQLUSMALLINT value;
};

struct keyword_set {
    const keyword *words;
    size_t count;
    SQLUSMALLINT otherwise;
};

const keyword unique_words[] = {{"unique", SQL_INDEX_UNIQUE}};
const keyword accuracy_words[] = {{"ensure", SQL_ENSURE}};
const keyword coltype_words[] = {{"rowver", SQL_ROWVER}};
const keyword scope_words[] = {
    {"currow", SQL_SCOPE_CURROW},
    {"transaction", SQL_SCOPE_TRANSACTION},
};
const keyword nullable_words[] = {{"nonulls", SQL_NO_NULLS}};

template <size_t N>
constexpr keyword_set keywords(const keyword (&words)[N], SQLUSMALLINT otherwise)
{
    return {words, N, otherwise};
}

const keyword_set index_unique = keywords(unique_words, SQL_INDEX_ALL);
const keyword_set index_accuracy = keywords(accuracy_words, SQL_QUICK);
const keyword_set column_type = keywords(coltype_words, SQL_BEST_ROWID);
const keyword_set row_scope = keywords(scope_words, SQL_SCOPE_SESSION);
const keyword_set nullable_columns = keywords(nullable_words, SQL_NULLABLE);

/*
 *----------------------------------------------------------------------
 *
 * keyword_value --
 *
 *	Looks a keyword word up by exact, case-sensitive comparison.
 *
 * Results:
 *	The number the word selects, or the set's fallback for a word it
 *	does not name. No word is an error.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

SQLUSMALLINT keyword_value(const keyword_set &set, const char *word)
{
    for (size_t i = 0; i < set.count; i++) {
        if (std::strcmp(set.words[i].word, word) == 0) {
            return set.words[i].value;
        }
    }
    return set.otherwise;
}

/* A script word as an ODBC text argument (ODBC does not write to it). */
SQLCHAR *text(const char *word)
{
    return reinterpret_cast<SQLCHAR *>(const_cast<char *>(word));
}

} // namespace

/*
 * conn tables qualifier owner name type
 *
 * Lists the tables that match the qualifier, owner and name patterns and
 * the list of table types.
 */
SQLRETURN call_tables(SQLHSTMT h, const char *const w[])
{
    return SQLTables(h, text(w[0]), SQL_NTS, text(w[1]), SQL_NTS, text(w[2]), SQL_NTS,
                     text(w[3]), SQL_NTS);
}

/*
 * conn tableprivileges qualifier owner name
 *
 * Lists the privileges granted on the matching tables.
 */
SQLRETURN call_tableprivileges(SQLHSTMT h, const char *const w[])
{
    return SQLTablePrivileges(h, text(w[0]), SQL_NTS, text(w[1]), SQL_NTS, text(w[2]), SQL_NTS);
}

/*
 * conn columns qualifier owner table-name column-name
 *
 * Lists the columns of the matching tables.
 */
SQLRETURN call_columns(SQLHSTMT h, const char *const w[])
{
    return SQLColumns(h, text(w[0]), SQL_NTS, text(w[1]), SQL_NTS, text(w[2]), SQL_NTS,
                      text(w[3]), SQL_NTS);
}

/*
 * conn columnprivileges qualifier owner table-name column-name
 *
 * Lists the privileges granted on the matching columns of one table.
 */
SQLRETURN call_columnprivileges(SQLHSTMT h, const char *const w[])
{
    return SQLColumnPrivileges(h, text(w[0]), SQL_NTS, text(w[1]), SQL_NTS, text(w[2]), SQL_NTS,
                               text(w[3]), SQL_NTS);
}

/*
 * conn statistics qualifier owner table-name unique|all ensure|quick
 *
 * Lists the table's statistics and indexes: only unique indexes for
 * "unique", all of them for any other word; "ensure" asks the driver for
 * exact statistics, any other word accepts what it has at hand.
 */
SQLRETURN call_statistics(SQLHSTMT h, const char *const w[])
{
    return SQLStatistics(h, text(w[0]), SQL_NTS, text(w[1]), SQL_NTS, text(w[2]), SQL_NTS,
                         keyword_value(index_unique, w[3]), keyword_value(index_accuracy, w[4]));
}

/*
 * conn foreignkeys qualifier owner table-name foreign-qualifier
 *	foreign-owner foreign-table
 *
 * Lists the foreign keys that refer to the first table's primary key, or
 * those of the second (foreign-key) table, or the one link between both.
 * The primary-key table comes first, then the foreign-key table.
 */
SQLRETURN call_foreignkeys(SQLHSTMT h, const char *const w[])
{
    return SQLForeignKeys(h, text(w[0]), SQL_NTS, text(w[1]), SQL_NTS, text(w[2]), SQL_NTS,
                          text(w[3]), SQL_NTS, text(w[4]), SQL_NTS, text(w[5]), SQL_NTS);
}

/*
 * conn primarykeys qualifier owner table-name
 *
 * Lists the columns of the table's primary key.
 */
SQLRETURN call_primarykeys(SQLHSTMT h, const char *const w[])
{
    return SQLPrimaryKeys(h, text(w[0]), SQL_NTS, text(w[1]), SQL_NTS, text(w[2]), SQL_NTS);
}

/*
 * conn procedures qualifier owner procedure-name
 *
 * Lists the matching stored procedures.
 */
SQLRETURN call_procedures(SQLHSTMT h, const char *const w[])
{
    return SQLProcedures(h, text(w[0]), SQL_NTS, text(w[1]), SQL_NTS, text(w[2]), SQL_NTS);
}

/*
 * conn procedurecolumns qualifier owner procedure-name column-name
 *
 * Lists the parameters and result columns of the matching procedures.
 */
SQLRETURN call_procedurecolumns(SQLHSTMT h, const char *const w[])
{
    return SQLProcedureColumns(h, text(w[0]), SQL_NTS, text(w[1]), SQL_NTS, text(w[2]), SQL_NTS,
                               text(w[3]), SQL_NTS);
}

/*
 * conn specialcolumns bestrowid|rowver qualifier owner table-name
 *	currow|transaction|session nonulls|nullable
 *
 * Lists the columns that identify a row best ("rowver": those that change
 * whenever the row does), valid for the current row, the transaction or
 * (any other word) the session; "nonulls" leaves out columns that can be
 * null.
 */
SQLRETURN call_specialcolumns(SQLHSTMT h, const char *const w[])
{
    return SQLSpecialColumns(h, keyword_value(column_type, w[0]), text(w[1]), SQL_NTS,
                             text(w[2]), SQL_NTS, text(w[3]), SQL_NTS,
                             keyword_value(row_scope, w[4]), keyword_value(nullable_columns, w[5]));
}

/*
 * conn gettypeinfo ?word ...?
 *
 * Lists every data type of the data source. Further words are ignored.
 */
SQLRETURN call_gettypeinfo(SQLHSTMT h, const char *const[])
{
    return SQLGetTypeInfo(h, SQL_ALL_TYPES);
}

/*
 *----------------------------------------------------------------------
 *
 * run_catalog --
 *
 *	Runs one catalog method: checks the argument count, makes the
 *	ODBC call and delivers its result set.
 *
 * Results:
 *	TCL_OK; the command result is what get_results sets.
 *
 * Side effects:
 *	Replaces the result array with the result set. Throws argsError
 *	(before any ODBC call) for a wrong count, and sqlError, closing
 *	the cursor, when the call fails; the array is then left as it was.
 *
 *----------------------------------------------------------------------
 */

int run_catalog(const catalog_method &method, connection *conn, Tcl_Interp *interp, int argc,
                const char *argv[])
{
    if (method.argc != any_count && argc != method.argc) {
        throw argsError(method.usage);
    }
    /* The words in real UTF-8; most are the script's own, unconverted. */
    const char *words[max_words];
    std::string converted[max_words];
    int count = (method.argc == any_count) ? 0 : method.argc - 2;
    for (int i = 0; i < count; i++) {
        size_t len = std::strlen(argv[i + 2]);
        words[i] = for_driver(argv[i + 2], len, converted[i]);
    }
    if (!sql_ok(method.call(conn->hstmt, words))) {
        throw sqlError(SQLERR_CLOSE_CURSOR);
    }
    get_results(conn, interp);
    return TCL_OK;
}
