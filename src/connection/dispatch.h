/*
 * dispatch.h --
 *
 *	The method tables of the connection command and of the statement
 *	commands, and the one dispatcher that both command procedures run:
 *	it settles the statement's cleanups, selects the method by its
 *	exact name, runs it in the way its row's kind says, and reports
 *	what it throws.
 */

#ifndef PELMARA_DISPATCH_H
#define PELMARA_DISPATCH_H

#include <cstring>
#include <type_traits>

#include "pelmara.h"

/*
 * How a method takes its words: as strings (most methods), as objects (a
 * byte array parameter must stay one), or as a catalog method, which
 * run_catalog runs from its ODBC call, argument count and usage text.
 */
enum class method_kind : unsigned char { words, objects, catalog };

/*
 * A row of a method table of commands whose client data is a Record: its
 * name, its kind, and the one procedure (or catalog call) of that kind.
 */
template <typename Record>
struct method_entry {
    typedef int words_proc(Record *, Tcl_Interp *, int, const char *[]);
    typedef int objects_proc(Record *, Tcl_Interp *, int, Tcl_Obj *const[]);

    constexpr method_entry(const char *n, words_proc *p)
        : name(n), kind(method_kind::words), words(p)
    {
    }
    constexpr method_entry(const char *n, objects_proc *p)
        : name(n), kind(method_kind::objects), objects(p)
    {
    }
    constexpr method_entry(const char *n, catalog_method c)
        : name(n), kind(method_kind::catalog), catalog(c)
    {
    }

    const char *name;
    method_kind kind;
    union {
        words_proc *words;
        objects_proc *objects;
        catalog_method catalog;
    };
};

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

/*
 * The leading options of a method's words from first on, each a word
 * that is exactly an option's name followed by its value: sets the
 * option's value, and returns the index of the first word after them.
 * A name without a value after it is no option.
 */
struct word_option {
    const char *name;
    Tcl_Obj *value;
};

template <std::size_t N>
word_option *option_named(word_option (&options)[N], Tcl_Obj *word)
{
    const char *text = Tcl_GetString(word);
    for (word_option &option : options) {
        if (std::strcmp(option.name, text) == 0) {
            return &option;
        }
    }
    return nullptr;
}

template <std::size_t N>
int leading_options(int objc, Tcl_Obj *const objv[], int first, word_option (&options)[N])
{
    int i = first;
    for (word_option *option; i + 1 < objc && (option = option_named(options, objv[i])) != nullptr;
         i += 2) {
        option->value = objv[i + 1];
    }
    return i;
}

/* Runs the method of a row on the record, its words as its kind takes them. */
template <typename Record>
int run_method(const method_entry<Record> &method, Record *record, Tcl_Interp *interp, int objc,
               Tcl_Obj *const objv[])
{
    if (method.kind == method_kind::objects) {
        return method.objects(record, interp, objc, objv);
    }
    word_strings argv(objc, objv);
    if constexpr (std::is_same_v<Record, connection>) {
        if (method.kind == method_kind::catalog) {
            return run_catalog(method.catalog, record, interp, objc, argv.get());
        }
    }
    return method.words(record, interp, objc, argv.get());
}

/*
 *----------------------------------------------------------------------
 *
 * dispatch --
 *
 *	cmd method ?params? ...
 *
 *	Selects the method of the table by its exact name (the table's
 *	order is the order of comparison; there are no abbreviations) and
 *	runs it on the record, whose statement handle is handle. The
 *	caller has refused a busy connection and holds the call's guard.
 *
 * Results:
 *	The method's code and result; TCL_ERROR with the usage message
 *	"method ?params? ..." without a method, "unknown method: \"word\""
 *	(no error code) for a name that is none of the table's, and the
 *	report of whatever the method throws.
 *
 * Side effects:
 *	Cleanups of the statement that the driver refused before are tried
 *	again first. Whatever the method does.
 *
 *----------------------------------------------------------------------
 */

template <typename Record, std::size_t N>
int dispatch(const method_entry<Record> (&table)[N], Record *record, statement_handle *handle,
             Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (handle->unsettled) {
        settle_statement(handle);
    }
    try {
        if (objc < 2) {
            throw argsError("method ?params? ...");
        }
        const char *name = Tcl_GetString(objv[1]);
        for (const method_entry<Record> &method : table) {
            if (std::strcmp(method.name, name) == 0) {
                return run_method(method, record, interp, objc, objv);
            }
        }
        Tcl_AppendResult(interp, "unknown method: \"", name, "\"", nullptr);
        return TCL_ERROR;
    } catch (...) {
        return explain_current(interp, handle, Tcl_GetString(objv[0]));
    }
}

#endif /* PELMARA_DISPATCH_H */
