/*
 * run.h --
 *
 *	The one way SQL runs (src/connection/run.cpp, binding.cpp, many.cpp):
 *	the types of parameters, declared or described; how values are bound
 *	(parameter_values, parameter_block); what a run leaves bound; and the
 *	run functions with the refusals they make before anything runs.
 *	Included by pelmara.h, after the records and the error classes.
 */

#ifndef PELMARA_RUN_H
#define PELMARA_RUN_H

/* True when obj's text is exactly that of null_text (never for a null null_text). */
bool is_null_text(Tcl_Obj *obj, Tcl_Obj *null_text);

/*
 * ODBC's binary types: a value up to this many bytes is a VARBINARY, a
 * longer one a LONGVARBINARY, as drivers take the two.
 */
const SQLULEN max_varbinary = 8000;

/*
 * How a value binds where no type says otherwise: a pure byte array (no
 * string representation) as binary, VARBINARY up to max_varbinary bytes
 * and LONGVARBINARY beyond; a value that is exactly null_text as NULL;
 * every other value as text. The byte array is told before anything asks
 * for the value's text, which would give it one. The one rule of
 * bind_value and of executemany's blocks (binding.cpp).
 */
enum class untyped_kind : unsigned char { null, text, varbinary, longvarbinary };
untyped_kind untyped_kind_of(Tcl_Obj *obj, Tcl_Obj *null_text);

/*
 * A parameter's type, for binding it: declared by the script (prepare
 * -types, types.cpp), described by the driver (SQLDescribeParam), or
 * neither, when its value decides (parameter_values). sql_type is the
 * SQL type's number (SQL_INTEGER, ...); precision and scale are those
 * declared or described, 0 when none was given.
 */
struct param_type {
    enum class origin : unsigned char { none, declared, described };
    origin from = origin::none;
    SQLSMALLINT sql_type = SQL_CHAR;
    SQLULEN precision = 0;
    SQLSMALLINT scale = 0;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
    bool has_precision = false; /* declared with a precision */
    bool has_scale = false;     /* declared with a scale */
};

/*
 * The types of a -types list, one per element: "type ?precision? ?scale?"
 * with type one of the names types.cpp lists, or {} for a parameter left
 * undeclared. Throws valueError for a word that is no type or a
 * precision or scale that is no number.
 */
std::vector<param_type> parse_param_types(Tcl_Interp *interp, Tcl_Obj *list);

/* True for the binary SQL types (BINARY, VARBINARY, LONGVARBINARY). */
inline bool is_binary_type(SQLSMALLINT type)
{
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

/*
 * Values of a statement's parameters, bound for one execution: the
 * lengths, numbers and converted texts must stay put until the statement
 * has run. Small counts live on the stack.
 */
union param_number {
    SQLINTEGER integer;
    double real;
};

struct bound_values {
    explicit bound_values(size_t count) : lengths(count), numbers(count) {}
    small_buffer<SQLLEN, 16> lengths;
    small_buffer<param_number, 16> numbers;
    std::vector<std::string> converted;
};

/*
 * Binds one value as character input parameter number (from 1) of a
 * statement that takes count values, in the driver's form, as the given
 * SQL type (binding.cpp).
 */
SQLRETURN bind_text(statement_handle *st, int number, const char *value, size_t length, int count,
                    bound_values &storage, SQLSMALLINT sql_type = SQL_CHAR);

/*
 * Binds one value as parameter number (from 1) of a statement that takes
 * count values, as the type says: a declared type binds by its kind
 * (numbers as numbers, exact decimals, dates and times in their ISO
 * forms, binary from the value's bytes, text); a type described as
 * binary binds the value's bytes; otherwise a pure byte array binds as
 * binary and every other value as text. A value that is exactly
 * null_text (when not null) binds as NULL whatever the type (types.cpp).
 * Returns what SQLBindParameter returned; throws valueError for a value
 * that the type cannot take, before binding it.
 */
SQLRETURN bind_value(statement_handle *st, int number, Tcl_Obj *value, Tcl_Obj *null_text,
                     const param_type *type, int count, bound_values &storage);

/*
 * The values of one run of SQL and how they are bound, the one thing in
 * which the ways of running SQL differ (run.cpp):
 *   as_text     the words of execdirect, each bound as text;
 *   as_objects  the values of the statements and of rows and foreach,
 *               bound by bind_value with their types (types: one per
 *               value, or null for none).
 * markers is the number of parameter markers the driver counted, or -1
 * when it did not tell: a run with another number of values is refused.
 */
class parameter_values {
  public:
    static parameter_values as_text(int count, const char *const words[]);
    static parameter_values as_objects(int count, Tcl_Obj *const values[], Tcl_Obj *null_text,
                                       const param_type *types = nullptr, int markers = -1);

    /* How many values there are (none for a count of 0 or less). */
    int count() const { return count_ > 0 ? count_ : 0; }
    int markers() const { return markers_; }
    parameter_values with_markers(int markers) const
    {
        return parameter_values(count_, words_, objects_, null_text_, types_, markers);
    }

    /*
     * Binds the values as parameters 1, 2, ... of st's statement, with
     * what the bindings point at kept in storage; throws sqlError (reset
     * parameters) at the first binding that fails, valueError for a
     * value that its type cannot take.
     */
    void bind(statement_handle *st, bound_values &storage) const;

  private:
    parameter_values(int count, const char *const *words, Tcl_Obj *const *objects,
                     Tcl_Obj *null_text, const param_type *types, int markers)
        : count_(count), markers_(markers), words_(words), objects_(objects),
          null_text_(null_text), types_(types)
    {
    }
    int count_;
    int markers_;
    const char *const *words_;
    Tcl_Obj *const *objects_;
    Tcl_Obj *null_text_;
    const param_type *types_;
};

/*
 * What a run that succeeded leaves bound: execdirect drops the bindings
 * whether or not it bound any; rows and foreach drop the ones they made;
 * a prepared statement keeps them for its next run (statement.cpp).
 */
enum class after_run { reset_params, reset_bound_params, keep_params };

/*
 * Runs SQL on st's statement with the values bound as its parameters:
 * run_direct the text sql (Tcl's form; a missing text reaches the driver
 * manager as a null pointer, which it refuses) by SQLExecDirect,
 * run_prepared the statement prepared there by SQLExecute. Both return
 * the number of parameters bound. They throw msgError for more values
 * than a statement takes, before any is bound, and sqlError when a
 * binding or the execution fails, with the cursor closed and the
 * parameters reset after the report.
 */
struct sql_text {
    const char *text;     /* the text, or */
    Tcl_Obj *obj;         /* the object whose text it is, read only once the
                           * values are bound (it may be one of them) */
    const char *get() const { return obj != nullptr ? Tcl_GetString(obj) : text; }
};
int run_direct(statement_handle *st, sql_text sql, const parameter_values &values,
               after_run after);
int run_prepared(statement_handle *st, const parameter_values &values, after_run after);

/*
 * Runs sql on st's statement as run_direct does, but prepared first
 * (SQLPrepare, SQLExecute), so that the driver tells the number of its
 * parameter markers (count_markers) and a run with another number of
 * values is refused before it executes: rows and foreach.
 */
int run_counted(statement_handle *st, sql_text sql, const parameter_values &values,
                after_run after);

/*
 * The number of parameter markers of the statement prepared on st, as
 * the driver counts them (SQLNumParams), or -1 when it cannot tell: it
 * lacks the function, or the call fails.
 */
int count_markers(statement_handle *st);

/*
 * The refusal of a run whose number of values is not the number of the
 * statement's parameter markers: errorCode 07001, both numbers in the
 * message.
 */
valueError wrong_value_count(int values, int markers);

/*
 * Values bound otherwise than one set per run: the parameter arrays of
 * executemany (many.cpp). bind binds count() parameters of st's
 * statement, throwing sqlError (reset parameters) at the first binding
 * that fails. run_prepared then runs as with parameter_values.
 */
class parameter_block {
  public:
    virtual int count() const = 0;
    virtual void bind(statement_handle *st) const = 0;

  protected:
    ~parameter_block() = default;
};
int run_prepared(statement_handle *st, const parameter_block &block, after_run after);

#endif /* PELMARA_RUN_H */
