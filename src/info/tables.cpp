/*
 * tables.cpp --
 *
 *	The constant tables that the getinfo method walks: the list of
 *	categories, the seven category tables of information items and the
 *	value tables that name enumerated values and bits. Their order is
 *	the order of the method's output, so several value tables are kept
 *	in the alphabetical order of their labels rather than in bit order.
 *	Labels are part of the interface that scripts see and stay exactly
 *	as they are, odd spellings included.
 */

#include <cstddef>

#include "pelmara.h"

/*
 * Two ODBC 2.x constants that the ODBC 3 headers no longer define.
 */
#ifndef SQL_FD_FETCH_RESUME
#define SQL_FD_FETCH_RESUME 0x00000040L
#endif
#ifndef SQL_TXN_VERSIONING
// The next free bit after the four standard isolation levels (1, 2, 4 and 8), so it can share one
// mask with them. The guard leaves a header's own definition in force.
#define SQL_TXN_VERSIONING 0x00000010L
#endif

namespace {

/* The kinds of answer (pelmara.h) name the datatype of every row. */
using namespace info_kind;

// Takes the array by reference so that the compiler deduces N from it. A pointer does not match,
// so a table that has already decayed fails to compile instead of yielding a wrong count.
template <std::size_t N>
constexpr SQLINTEGER count(const gvals (&)[N])
{
    // The row count becomes nvalues, which bounds the loops of render_enumeration and render_bits.
    // Adding or removing a row therefore needs no other edit.
    return static_cast<SQLINTEGER>(N);
}

// The same count for category tables. It fills the items field of info_list, where getinfo stops
// its walk over the rows.
template <std::size_t N>
constexpr SQLINTEGER count(const ginfo (&)[N])
{
    // The cast narrows size_t to the field's type; with tables of a few dozen rows at most,
    // nothing is lost.
    return static_cast<SQLINTEGER>(N);
}

/* An item shown without a value table. */
constexpr ginfo plain(SQLUSMALLINT infotype, SQLINTEGER datatype, const char *label)
{
    // Suits the kinds TEXT, NUM16 and NUM32, whose renderers never look at the item. With no
    // values to search, an ENUM kind would always show the unknown-value text and a MASK kind an
    // empty list.
    return {infotype, datatype, label, nullptr, 0};
}

/* An item whose answer is named through a value table. */
template <std::size_t N>
constexpr ginfo named(SQLUSMALLINT infotype, SQLINTEGER datatype, const char *label,
                      const gvals (&values)[N])
{
    // Only a pointer to the value table is stored, so the table must outlive the item, as the
    // namespace-scope arrays here do. That is also why several items can share one table. Pointer
    // and count come from the same argument and cannot disagree.
    return {infotype, datatype, label, values, count(values)};
}

/* Value tables of the "driver" category. */

const gvals fetchdirection[] = {
    {SQL_FD_FETCH_NEXT, "next"},         {SQL_FD_FETCH_FIRST, "first"},
    {SQL_FD_FETCH_LAST, "last"},         {SQL_FD_FETCH_PRIOR, "prior"},
    {SQL_FD_FETCH_ABSOLUTE, "absolute"}, {SQL_FD_FETCH_RELATIVE, "relative"},
    {SQL_FD_FETCH_RESUME, "resume"},     {SQL_FD_FETCH_BOOKMARK, "bookmark"},
};

// Values that exclude one another, compared for equality by render_enumeration. That is what lets
// the zero value, notsupported, be found; a test of bits could never match it.
const gvals fileusage[] = {
    {SQL_FILE_NOT_SUPPORTED, "notsupported"},
    {SQL_FILE_TABLE, "table"},
    {SQL_FILE_QUALIFIER, "qualifier"},
};

// Independent bits, of which a driver may set several: an answer of 3 is shown as {anycolumn
// anyorder}.
const gvals getdataextensions[] = {
    {SQL_GD_ANY_COLUMN, "anycolumn"},
    {SQL_GD_ANY_ORDER, "anyorder"},
    {SQL_GD_BLOCK, "block"},
    {SQL_GD_BOUND, "bound"},
};

// These must be the SQL_LCK_ bits (1, 2, 4). The similarly named SQL_LOCK_ constants are the
// request codes 0, 1 and 2 passed to SQLSetPos and would name the wrong entries in a mask.
const gvals locktypes[] = {
    {SQL_LCK_NO_CHANGE, "nochange"},
    {SQL_LCK_EXCLUSIVE, "exclusive"},
    {SQL_LCK_UNLOCK, "unlock"},
};

// Levels are single values, not bits, so a level 2 driver shows just "level2" and not the lower
// levels that it includes.
const gvals odbcapiconformance[] = {
    {SQL_OAC_NONE, "none"},
    {SQL_OAC_LEVEL1, "level1"},
    {SQL_OAC_LEVEL2, "level2"},
};

// Holds 0 and 1 as an enumeration, so both outcomes get a word of their own.
const gvals odbcsagcliconformance[] = {
    {SQL_OSCC_NOT_COMPLIANT, "notcompliant"},
    {SQL_OSCC_COMPLIANT, "compliant"},
};

// Rows follow bit order here, not the alphabet: an answer of 5 sets the bits 1 and 4 and is shown
// as {position update}. The SQL_POS_ constants are mask bits, unlike the operation codes that
// SQLSetPos takes.
const gvals posoperations[] = {
    {SQL_POS_POSITION, "position"}, {SQL_POS_REFRESH, "refresh"}, {SQL_POS_UPDATE, "update"},
    {SQL_POS_DELETE, "delete"},     {SQL_POS_ADD, "add"},
};

/* Value tables first used by the "datasource" category. */

const gvals bookmarkpersistence[] = {
    {SQL_BP_CLOSE, "close"},   {SQL_BP_DELETE, "delete"},
    {SQL_BP_DROP, "drop"},     {SQL_BP_SCROLL, "scroll"},
    {SQL_BP_TRANSACTION, "transaction"}, {SQL_BP_UPDATE, "update"},
    {SQL_BP_OTHER_HSTMT, "otherhstmt"},
};

// The prefix SQL_CB_ is shared with the cursor behaviors below, and the numbers overlap: 0 is
// SQL_CB_NULL here but SQL_CB_DELETE there. Giving an item the wrong one of the two tables would
// compile and show wrong words.
const gvals concatnullbehavior[] = {
    {SQL_CB_NULL, "null"},
    {SQL_CB_NON_NULL, "nonnull"},
};

/* Shared by cursorcommitbehavior and cursorrollbackbehavior. */
const gvals cursorcommitbehavior[] = {
    {SQL_CB_DELETE, "delete"},
    {SQL_CB_CLOSE, "close"},
    {SQL_CB_PRESERVE, "preserve"},
};

/* Shared by defaulttxnisolation and txnisolationoption. */
const gvals defaulttxnisolation[] = {
    {SQL_TXN_READ_UNCOMMITTED, "readuncommited"},
    {SQL_TXN_READ_COMMITTED, "readcommitted"},
    {SQL_TXN_REPEATABLE_READ, "repeatableread"},
    {SQL_TXN_SERIALIZABLE, "serializable"},
    {SQL_TXN_VERSIONING, "versioning"},
};

// The values are 0, 1, 2 and 4 but form an enumeration, not a mask; high is 0. Since at most one
// row can match, the order of the rows does not affect the output.
const gvals nullcollation[] = {
    {SQL_NC_END, "end"},
    {SQL_NC_HIGH, "high"},
    {SQL_NC_LOW, "low"},
    {SQL_NC_START, "start"},
};

// The labels of the two optimistic modes leave out the OPT part of the constant:
// SQL_SCCO_OPT_ROWVER is shown as "rowver".
const gvals scrollconcurrency[] = {
    {SQL_SCCO_READ_ONLY, "readonly"},
    {SQL_SCCO_LOCK, "lock"},
    {SQL_SCCO_OPT_ROWVER, "rowver"},
    {SQL_SCCO_OPT_VALUES, "values"},
};

// The static bit is the highest (16) but stands second, and the output follows the rows: an answer
// of 19 (1 + 2 + 16) is shown as {forwardonly static keysetdriven}.
const gvals scrolloptions[] = {
    {SQL_SO_FORWARD_ONLY, "forwardonly"},   {SQL_SO_STATIC, "static"},
    {SQL_SO_KEYSET_DRIVEN, "keysetdriven"}, {SQL_SO_DYNAMIC, "dynamic"},
    {SQL_SO_MIXED, "mixed"},
};

// An answer of 0, where static cursors detect none of these changes, matches no row and is shown
// as an empty list.
const gvals staticsensitivity[] = {
    {SQL_SS_ADDITIONS, "additions"},
    {SQL_SS_DELETIONS, "deletions"},
    {SQL_SS_UPDATES, "updates"},
};

// Numbered 0 to 4, with all as 2 although it stands last here. These cannot be read as bits:
// ddlcommit is 3, which a mask test would take for dml and all together.
const gvals txncapable[] = {
    {SQL_TC_NONE, "none"},
    {SQL_TC_DML, "dml"},
    {SQL_TC_DDL_COMMIT, "ddlcommit"},
    {SQL_TC_DDL_IGNORE, "ddlignore"},
    {SQL_TC_ALL, "all"},
};

/* Value tables first used by the "sql" category. */

const gvals altertable[] = {
    {SQL_AT_ADD_COLUMN, "addcolumn"},
    {SQL_AT_DROP_COLUMN, "dropcolumn"},
};

// Three exclusive values from 0 to 2; a driver without correlation names answers 0, shown as
// "none".
const gvals correlationname[] = {
    {SQL_CN_NONE, "none"},
    {SQL_CN_DIFFERENT, "different"},
    {SQL_CN_ANY, "any"},
};

// One value describes how the GROUP BY columns relate to the select list. An answer equal to none
// of these rows is shown as the unknown-value text.
const gvals groupby[] = {
    {SQL_GB_NOT_SUPPORTED, "notsupported"},
    {SQL_GB_GROUP_BY_EQUALS_SELECT, "equalsselect"},
    {SQL_GB_GROUP_BY_CONTAINS_SELECT, "containsselect"},
    {SQL_GB_NO_RELATION, "norelation"},
};

/* Shared by identifiercase and quotedidentifiercase. */
const gvals identifiercase[] = {
    {SQL_IC_UPPER, "upper"},
    {SQL_IC_LOWER, "lower"},
    {SQL_IC_SENSITIVE, "sensitive"},
    {SQL_IC_MIXED, "mixed"},
};

// Here "null" is a label for the value 0, meaning that all columns must be nullable. It does not
// stand for an absent answer.
const gvals nonnullablecolumns[] = {
    {SQL_NNC_NULL, "null"},
    {SQL_NNC_NON_NULL, "nonnull"},
};

// SQL grammar levels, separate from the API levels in odbcapiconformance; a driver may report
// different levels for the two.
const gvals odbcsqlconformance[] = {
    {SQL_OSC_MINIMUM, "minimum"},
    {SQL_OSC_CORE, "core"},
    {SQL_OSC_EXTENDED, "extended"},
};

// Bits telling in which statements an owner name may be used: an answer of 5 is shown as
// {dmlstatements tabledefinition}. ODBC 3 calls owners schemas.
const gvals ownerusage[] = {
    {SQL_OU_DML_STATEMENTS, "dmlstatements"},
    {SQL_OU_PROCEDURE_INVOCATION, "procedureinvocation"},
    {SQL_OU_TABLE_DEFINITION, "tabledefinition"},
    {SQL_OU_INDEX_DEFINITION, "indexdefinition"},
    {SQL_OU_PRIVILEGE_DEFINITION, "privilegedefinition"},
};

// Separate bits, since a driver may support some of these statements and not others; an answer of
// 3 lists the delete and the update without selectforupdate.
const gvals positionedstatements[] = {
    {SQL_PS_POSITIONED_DELETE, "positioneddelete"},
    {SQL_PS_POSITIONED_UPDATE, "positionedupdate"},
    {SQL_PS_SELECT_FOR_UPDATE, "selectforupdate"},
};

// The values are 1 and 2, with no row for 0, so an answer of 0 is shown as the unknown-value text.
const gvals qualifierlocation[] = {
    {SQL_QL_START, "start"},
    {SQL_QL_END, "end"},
};

// Has the same labels as ownerusage but its own SQL_QU_ constants, so that each item is described
// by the constants ODBC defines for it.
const gvals qualifierusage[] = {
    {SQL_QU_DML_STATEMENTS, "dmlstatements"},
    {SQL_QU_PROCEDURE_INVOCATION, "procedureinvocation"},
    {SQL_QU_TABLE_DEFINITION, "tabledefinition"},
    {SQL_QU_INDEX_DEFINITION, "indexdefinition"},
    {SQL_QU_PRIVILEGE_DEFINITION, "privilegedefinition"},
};

// The correlated bit is the highest (16) but is listed first: an answer of 17 is shown as
// {correlatedsubqueries comparison}.
const gvals subqueries[] = {
    {SQL_SQ_CORRELATED_SUBQUERIES, "correlatedsubqueries"},
    {SQL_SQ_COMPARISON, "comparison"},
    {SQL_SQ_EXISTS, "exists"},
    {SQL_SQ_IN, "in"},
    {SQL_SQ_QUANTIFIED, "quantified"},
};

// Named sqlunion because union is a reserved word in C++; the label that scripts see is still
// "union". A driver with both forms answers 3, shown as {union unionall}.
const gvals sqlunion[] = {
    {SQL_U_UNION, "union"},
    {SQL_U_UNION_ALL, "unionall"},
};

/* Value tables of the "scalarfunctions" category. */

const gvals convertfunctions[] = {
    {SQL_FN_CVT_CONVERT, "convert"},
};

// Alphabetical, so the output does not follow the bits: an answer of 0x80101 is shown as {abs
// degrees exp}, although the bit of degrees is above that of exp. The bits reach beyond the
// sixteenth, which is why the item needs a 32-bit mask.
const gvals numericfunctions[] = {
    {SQL_FN_NUM_ABS, "abs"},         {SQL_FN_NUM_ACOS, "acos"},
    {SQL_FN_NUM_ASIN, "asin"},       {SQL_FN_NUM_ATAN, "atan"},
    {SQL_FN_NUM_ATAN2, "atan2"},     {SQL_FN_NUM_CEILING, "ceiling"},
    {SQL_FN_NUM_COS, "cos"},         {SQL_FN_NUM_COT, "cot"},
    {SQL_FN_NUM_DEGREES, "degrees"}, {SQL_FN_NUM_EXP, "exp"},
    {SQL_FN_NUM_FLOOR, "floor"},     {SQL_FN_NUM_LOG, "log"},
    {SQL_FN_NUM_LOG10, "log10"},     {SQL_FN_NUM_MOD, "mod"},
    {SQL_FN_NUM_PI, "pi"},           {SQL_FN_NUM_POWER, "power"},
    {SQL_FN_NUM_RADIANS, "radians"}, {SQL_FN_NUM_RAND, "rand"},
    {SQL_FN_NUM_ROUND, "round"},     {SQL_FN_NUM_SIGN, "sign"},
    {SQL_FN_NUM_SIN, "sin"},         {SQL_FN_NUM_SQRT, "sqrt"},
    {SQL_FN_NUM_TAN, "tan"},         {SQL_FN_NUM_TRUNCATE, "truncate"},
};

// Also alphabetical: an answer of 0x2001 is shown as {ascii concat}, though concat is the lowest
// bit. The label locate_2 stands for LOCATE with two arguments, which has a bit separate from the
// form with a start position.
const gvals stringfunctions[] = {
    {SQL_FN_STR_ASCII, "ascii"},           {SQL_FN_STR_CHAR, "char"},
    {SQL_FN_STR_CONCAT, "concat"},         {SQL_FN_STR_DIFFERENCE, "difference"},
    {SQL_FN_STR_INSERT, "insert"},         {SQL_FN_STR_LCASE, "lcase"},
    {SQL_FN_STR_LEFT, "left"},             {SQL_FN_STR_LENGTH, "length"},
    {SQL_FN_STR_LOCATE, "locate"},         {SQL_FN_STR_LOCATE_2, "locate_2"},
    {SQL_FN_STR_LTRIM, "ltrim"},           {SQL_FN_STR_REPEAT, "repeat"},
    {SQL_FN_STR_REPLACE, "replace"},       {SQL_FN_STR_RIGHT, "right"},
    {SQL_FN_STR_RTRIM, "rtrim"},           {SQL_FN_STR_SOUNDEX, "soundex"},
    {SQL_FN_STR_SPACE, "space"},           {SQL_FN_STR_SUBSTRING, "substring"},
    {SQL_FN_STR_UCASE, "ucase"},
};

// The bits are username 1, dbname 2 and ifnull 4, so an answer of 5 is shown as {ifnull username}.
const gvals systemfunctions[] = {
    {SQL_FN_SYS_DBNAME, "dbname"},
    {SQL_FN_SYS_IFNULL, "ifnull"},
    {SQL_FN_SYS_USERNAME, "username"},
};

/* Shared by timedateaddintervals and timedatediffintervals. */
const gvals timedateintervals[] = {
    {SQL_FN_TSI_FRAC_SECOND, "frac_second"}, {SQL_FN_TSI_SECOND, "second"},
    {SQL_FN_TSI_MINUTE, "minute"},           {SQL_FN_TSI_HOUR, "hour"},
    {SQL_FN_TSI_DAY, "day"},                 {SQL_FN_TSI_WEEK, "week"},
    {SQL_FN_TSI_MONTH, "month"},             {SQL_FN_TSI_QUARTER, "quarter"},
    {SQL_FN_TSI_YEAR, "year"},
};

// Sorted by label, while now is the lowest bit: an answer of 0x203 is shown as {curdate curtime
// now}. The intervals that timestampadd and timestampdiff accept are reported by items of their
// own, through timedateintervals.
const gvals timedatefunctions[] = {
    {SQL_FN_TD_CURDATE, "curdate"},           {SQL_FN_TD_CURTIME, "curtime"},
    {SQL_FN_TD_DAYNAME, "dayname"},           {SQL_FN_TD_DAYOFMONTH, "dayofmonth"},
    {SQL_FN_TD_DAYOFWEEK, "dayofweek"},       {SQL_FN_TD_DAYOFYEAR, "dayofyear"},
    {SQL_FN_TD_HOUR, "hour"},                 {SQL_FN_TD_MINUTE, "minute"},
    {SQL_FN_TD_MONTH, "month"},               {SQL_FN_TD_MONTHNAME, "monthname"},
    {SQL_FN_TD_NOW, "now"},                   {SQL_FN_TD_QUARTER, "quarter"},
    {SQL_FN_TD_SECOND, "second"},             {SQL_FN_TD_TIMESTAMPADD, "timestampadd"},
    {SQL_FN_TD_TIMESTAMPDIFF, "timestampdiff"}, {SQL_FN_TD_WEEK, "week"},
    {SQL_FN_TD_YEAR, "year"},
};

/* Shared by every row of the "conversion" category. */
const gvals conversions[] = {
    {SQL_CVT_BIGINT, "bigint"},
    {SQL_CVT_BINARY, "binary"},
    {SQL_CVT_BIT, "bit"},
    {SQL_CVT_CHAR, "char"},
    {SQL_CVT_DATE, "date"},
    {SQL_CVT_DECIMAL, "decimal"},
    {SQL_CVT_DOUBLE, "double"},
    {SQL_CVT_FLOAT, "float"},
    {SQL_CVT_INTEGER, "integer"},
    {SQL_CVT_LONGVARBINARY, "longvarbinary"},
    {SQL_CVT_LONGVARCHAR, "longvarchar"},
    {SQL_CVT_NUMERIC, "numeric"},
    {SQL_CVT_REAL, "real"},
    {SQL_CVT_SMALLINT, "smallint"},
    {SQL_CVT_TIME, "time"},
    {SQL_CVT_TIMESTAMP, "timestamp"},
    {SQL_CVT_TINYINT, "tinyint"},
    {SQL_CVT_VARBINARY, "varbinary"},
    {SQL_CVT_VARCHAR, "varchar"},
};

/* Category tables, rows in the order of the output. */

const ginfo info_driver[] = {
    plain(SQL_ACTIVE_CONNECTIONS, NUM16, "activeconnections"),
    plain(SQL_ACTIVE_STATEMENTS, NUM16, "activestatements"),
    plain(SQL_DATA_SOURCE_NAME, TEXT, "datasourcename"),
    plain(SQL_DRIVER_HDBC, NUM32, "driverhdbc"),
    plain(SQL_DRIVER_HENV, NUM32, "driverhenv"),
    plain(SQL_DRIVER_HLIB, NUM32, "driverhlib"),
    plain(SQL_DRIVER_NAME, TEXT, "drivername"),
    plain(SQL_DRIVER_ODBC_VER, TEXT, "driverodbcver"),
    plain(SQL_DRIVER_VER, TEXT, "driverver"),
    named(SQL_FETCH_DIRECTION, MASK32, "fetchdirection", fetchdirection),
    named(SQL_FILE_USAGE, ENUM16, "fileusage", fileusage),
    named(SQL_GETDATA_EXTENSIONS, MASK32, "getdataextensions", getdataextensions),
    named(SQL_LOCK_TYPES, MASK32, "locktypes", locktypes),
    named(SQL_ODBC_API_CONFORMANCE, ENUM16, "odbcapiconformance", odbcapiconformance),
    named(SQL_ODBC_SAG_CLI_CONFORMANCE, ENUM16, "odbcsagcliconformance", odbcsagcliconformance),
    plain(SQL_ODBC_VER, TEXT, "odbcver"),
    named(SQL_POS_OPERATIONS, MASK32, "posoperations", posoperations),
    plain(SQL_ROW_UPDATES, TEXT, "rowupdates"),
    plain(SQL_SEARCH_PATTERN_ESCAPE, TEXT, "searchpatternescape"),
    plain(SQL_SERVER_NAME, TEXT, "servername"),
};

// All three answers are the driver's own text. Tcl_AppendElement quotes them where needed, so a
// product name containing spaces remains one list element.
const ginfo info_dbms[] = {
    plain(SQL_DATABASE_NAME, TEXT, "databasename"),
    plain(SQL_DBMS_NAME, TEXT, "dbmsname"),
    plain(SQL_DBMS_VER, TEXT, "dbmsver"),
};

// Both isolation items are masks. The default is normally a single bit, so an answer of 2 is shown
// as the one-element list {readcommitted}, and 0, which a data source without transactions gives,
// as an empty list rather than the unknown-value text. Yes-or-no items such as accessibletables
// are TEXT because ODBC answers them with "Y" or "N".
const ginfo info_datasource[] = {
    plain(SQL_ACCESSIBLE_PROCEDURES, TEXT, "accessibleprocedures"),
    plain(SQL_ACCESSIBLE_TABLES, TEXT, "accessibletables"),
    named(SQL_BOOKMARK_PERSISTENCE, MASK32, "bookmarkpersistence", bookmarkpersistence),
    named(SQL_CONCAT_NULL_BEHAVIOR, ENUM16, "concatnullbehavior", concatnullbehavior),
    named(SQL_CURSOR_COMMIT_BEHAVIOR, ENUM16, "cursorcommitbehavior", cursorcommitbehavior),
    named(SQL_CURSOR_ROLLBACK_BEHAVIOR, ENUM16, "cursorrollbackbehavior", cursorcommitbehavior),
    plain(SQL_DATA_SOURCE_READ_ONLY, TEXT, "datasourcereadonly"),
    named(SQL_DEFAULT_TXN_ISOLATION, MASK32, "defaulttxnisolation", defaulttxnisolation),
    plain(SQL_MULT_RESULT_SETS, TEXT, "multresultsets"),
    plain(SQL_MULTIPLE_ACTIVE_TXN, TEXT, "multipleactivetxn"),
    plain(SQL_NEED_LONG_DATA_LEN, TEXT, "needlongdatalen"),
    named(SQL_NULL_COLLATION, ENUM16, "nullcollation", nullcollation),
    plain(SQL_OWNER_TERM, TEXT, "ownerterm"),
    plain(SQL_PROCEDURE_TERM, TEXT, "procedureterm"),
    plain(SQL_QUALIFIER_TERM, TEXT, "qualifierterm"),
    named(SQL_SCROLL_CONCURRENCY, MASK32, "scrollconcurrency", scrollconcurrency),
    named(SQL_SCROLL_OPTIONS, MASK32, "scrolloptions", scrolloptions),
    named(SQL_STATIC_SENSITIVITY, MASK32, "staticsensitivity", staticsensitivity),
    plain(SQL_TABLE_TERM, TEXT, "tableterm"),
    named(SQL_TXN_CAPABLE, ENUM16, "txncapable", txncapable),
    named(SQL_TXN_ISOLATION_OPTION, MASK32, "txnisolationoption", defaulttxnisolation),
    plain(SQL_USER_NAME, TEXT, "username"),
};

// The kind must agree with the type ODBC defines for the item: it selects both the call and the
// form of the output, a bare word for ENUM and a braced list for MASK. The keywords answer can be
// long; ask_text copes with text that exceeds its first buffer.
const ginfo info_sql[] = {
    named(SQL_ALTER_TABLE, MASK32, "altertable", altertable),
    plain(SQL_COLUMN_ALIAS, TEXT, "columnalias"),
    named(SQL_CORRELATION_NAME, ENUM16, "correlationname", correlationname),
    plain(SQL_EXPRESSIONS_IN_ORDERBY, TEXT, "expressionsinorderby"),
    named(SQL_GROUP_BY, ENUM16, "groupby", groupby),
    named(SQL_IDENTIFIER_CASE, ENUM16, "identifiercase", identifiercase),
    plain(SQL_IDENTIFIER_QUOTE_CHAR, TEXT, "identifierquotechar"),
    plain(SQL_KEYWORDS, TEXT, "keywords"),
    plain(SQL_LIKE_ESCAPE_CLAUSE, TEXT, "likeescapeclause"),
    named(SQL_NON_NULLABLE_COLUMNS, ENUM16, "nonnullablecolumns", nonnullablecolumns),
    named(SQL_ODBC_SQL_CONFORMANCE, ENUM16, "odbcsqlconformance", odbcsqlconformance),
    plain(SQL_ODBC_SQL_OPT_IEF, TEXT, "odbcsqloptief"),
    plain(SQL_ORDER_BY_COLUMNS_IN_SELECT, TEXT, "orderbycolumnsinselect"),
    plain(SQL_OUTER_JOINS, TEXT, "outerjoins"),
    named(SQL_OWNER_USAGE, MASK32, "ownerusage", ownerusage),
    named(SQL_POSITIONED_STATEMENTS, MASK32, "positionedstatements", positionedstatements),
    plain(SQL_PROCEDURES, TEXT, "procedures"),
    named(SQL_QUALIFIER_LOCATION, ENUM16, "qualifierlocation", qualifierlocation),
    plain(SQL_QUALIFIER_NAME_SEPARATOR, TEXT, "qualifiernameseparator"),
    named(SQL_QUALIFIER_USAGE, MASK32, "qualifierusage", qualifierusage),
    named(SQL_QUOTED_IDENTIFIER_CASE, ENUM16, "quotedidentifiercase", identifiercase),
    plain(SQL_SPECIAL_CHARACTERS, TEXT, "specialcharacters"),
    named(SQL_SUBQUERIES, MASK32, "subqueries", subqueries),
    named(SQL_UNION, MASK32, "union", sqlunion),
};

// Numbers come out in hexadecimal, so a limit of 128 is shown as "0x80". A limit of 0 is shown as
// "0x0", which in ODBC means that there is no limit or that it is unknown. NUM16 and NUM32 share
// the same asker and renderer; the kind records the width that the driver writes. The one TEXT row
// answers a yes-or-no question.
const ginfo info_limits[] = {
    plain(SQL_MAX_BINARY_LITERAL_LEN, NUM32, "maxbinaryliterallen"),
    plain(SQL_MAX_CHAR_LITERAL_LEN, NUM32, "maxcharliterallen"),
    plain(SQL_MAX_COLUMN_NAME_LEN, NUM16, "maxcolumnnamelen"),
    plain(SQL_MAX_COLUMNS_IN_GROUP_BY, NUM16, "maxcolumnsingroupby"),
    plain(SQL_MAX_COLUMNS_IN_ORDER_BY, NUM16, "maxcolumnsinorderby"),
    plain(SQL_MAX_COLUMNS_IN_INDEX, NUM16, "maxcolumnsinindex"),
    plain(SQL_MAX_COLUMNS_IN_SELECT, NUM16, "maxcolumnsinselect"),
    plain(SQL_MAX_COLUMNS_IN_TABLE, NUM16, "maxcolumnsintable"),
    plain(SQL_MAX_CURSOR_NAME_LEN, NUM16, "maxcursornamelen"),
    plain(SQL_MAX_INDEX_SIZE, NUM32, "indexsize"),
    plain(SQL_MAX_OWNER_NAME_LEN, NUM16, "maxownernamelen"),
    plain(SQL_MAX_PROCEDURE_NAME_LEN, NUM16, "maxprocedurenamelen"),
    plain(SQL_MAX_QUALIFIER_NAME_LEN, NUM16, "maxqualifiernamelen"),
    plain(SQL_MAX_ROW_SIZE, NUM32, "maxrowsize"),
    plain(SQL_MAX_ROW_SIZE_INCLUDES_LONG, TEXT, "maxrowsizeincludeslong"),
    plain(SQL_MAX_STATEMENT_LEN, NUM32, "maxstatementlen"),
    plain(SQL_MAX_TABLE_NAME_LEN, NUM16, "maxtablenamelen"),
    plain(SQL_MAX_TABLES_IN_SELECT, NUM16, "maxtablesinselect"),
    plain(SQL_MAX_USER_NAME_LEN, NUM16, "maxusernamelen"),
};

// Every row is a mask, and the value table decides what can be shown: a set bit that has no row
// adds nothing to the list and raises no error.
const ginfo info_scalarfunctions[] = {
    named(SQL_CONVERT_FUNCTIONS, MASK32, "convertfunctions", convertfunctions),
    named(SQL_NUMERIC_FUNCTIONS, MASK32, "numericfunctions", numericfunctions),
    named(SQL_STRING_FUNCTIONS, MASK32, "stringfunctions", stringfunctions),
    named(SQL_SYSTEM_FUNCTIONS, MASK32, "systemfunctions", systemfunctions),
    named(SQL_TIMEDATE_ADD_INTERVALS, MASK32, "timedateaddintervals", timedateintervals),
    named(SQL_TIMEDATE_DIFF_INTERVALS, MASK32, "timedatediffintervals", timedateintervals),
    named(SQL_TIMEDATE_FUNCTIONS, MASK32, "timedatefunctions", timedatefunctions),
};

// The label is the type converted from, and the names listed are the types it converts to. For the
// row "char", an answer of 9 (char 1, integer 8) gives the pair {char {char integer}}. The similar
// prefixes differ in role: SQL_CONVERT_ names the item to ask for, SQL_CVT_ a bit in its answer.
const ginfo info_conversion[] = {
    named(SQL_CONVERT_BIGINT, MASK32, "bigint", conversions),
    named(SQL_CONVERT_BINARY, MASK32, "binary", conversions),
    named(SQL_CONVERT_BIT, MASK32, "bit", conversions),
    named(SQL_CONVERT_CHAR, MASK32, "char", conversions),
    named(SQL_CONVERT_DATE, MASK32, "date", conversions),
    named(SQL_CONVERT_DECIMAL, MASK32, "decimal", conversions),
    named(SQL_CONVERT_DOUBLE, MASK32, "double", conversions),
    named(SQL_CONVERT_FLOAT, MASK32, "float", conversions),
    named(SQL_CONVERT_INTEGER, MASK32, "integer", conversions),
    named(SQL_CONVERT_LONGVARBINARY, MASK32, "longvarbinary", conversions),
    named(SQL_CONVERT_LONGVARCHAR, MASK32, "longvarchar", conversions),
    named(SQL_CONVERT_NUMERIC, MASK32, "numeric", conversions),
    named(SQL_CONVERT_REAL, MASK32, "real", conversions),
    named(SQL_CONVERT_SMALLINT, MASK32, "smallint", conversions),
    named(SQL_CONVERT_TIME, MASK32, "time", conversions),
    named(SQL_CONVERT_TIMESTAMP, MASK32, "timestamp", conversions),
    named(SQL_CONVERT_TINYINT, MASK32, "tinyint", conversions),
    named(SQL_CONVERT_VARBINARY, MASK32, "varbinary", conversions),
    named(SQL_CONVERT_VARCHAR, MASK32, "varchar", conversions),
};

} // namespace

/*
 * The categories that scripts name, in the order in which they are
 * searched and listed in the bad-category message.
 */
const ginfo_list info_list[7] = {
    {info_driver, count(info_driver), "driver"},
    {info_dbms, count(info_dbms), "dbms"},
    {info_datasource, count(info_datasource), "datasource"},
    {info_sql, count(info_sql), "sql"},
    {info_limits, count(info_limits), "limits"},
    {info_scalarfunctions, count(info_scalarfunctions), "scalarfunctions"},
    {info_conversion, count(info_conversion), "conversion"},
};
