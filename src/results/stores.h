/*
 * stores.h --
 *
 *	The stores of a result's rows (src/results): element_store and
 *	batch_store fill the result array, row_list_store makes a list of
 *	rows, loop_store hands each row to a script. What they do for
 *	every value is inline here; batches and loop bodies are run in
 *	stores.cpp.
 */

#ifndef PELMARA_RESULTS_STORES_H
#define PELMARA_RESULTS_STORES_H

#include <vector>

#include "results/results.h"

namespace results {

/*
 * Stores. A store puts the values of rows 1 onward where the script will
 * find them: begin_row(row) before a row's values, put(col, value) for
 * each in order of columns, end_row() after them, which tells whether to
 * go on fetching, and finish() once no more rows come, when the result
 * ends and when delivery stops on a failure, so that what was put is
 * where it belongs before the failure is reported. A store that refuses
 * a value throws tclError with Tcl's message. The array's stores
 * (element_store, batch_store) fill the result array; row_list_store
 * makes a list of rows, loop_store hands each row to a script.
 */

/* The keys "row,col" of the current row, built in place. */
class array_keys {
  public:
    explicit array_keys(shared_objects *objects) : shared(objects) {}
    void begin_row(std::int64_t number)
    {
        row = number;
        after_comma = put_decimal(text, static_cast<std::uint64_t>(row));
        *after_comma++ = ',';
    }
    Tcl_Obj *key(int col)
    {
        char *end = put_decimal(after_comma, static_cast<std::uint64_t>(col));
        return key_obj(shared, row, col, text, static_cast<size_t>(end - text));
    }

  private:
    shared_objects *shared;
    std::int64_t row = 0;
    char text[48];
    char *after_comma = text;
};

/*
 * Stores each value at once with Tcl_ObjSetVar2: the first rows of every
 * result, and every row where a script may be watching the array.
 */
class element_store {
  public:
    explicit element_store(result_context &context) : cx(context), keys(context.shared) {}
    void begin_row(std::int64_t row) { keys.begin_row(row); }
    void put(int col, Tcl_Obj *value)
    {
        held_obj key(keys.key(col)); /* a refused store throws */
        store_element(cx, key.get(), value);
        cx.shared->counts.elements++;
    }
    bool end_row() { return true; }
    void finish() {}

  private:
    result_context &cx;
    array_keys keys;
};

/*
 * Stores values batch_elements at a time with Tcl's own `array set` in
 * the current scope, in the order they were read. Its store of each
 * element is that of Tcl_ObjSetVar2; when it fails, the elements before
 * stay and delivery stops with Tcl's message.
 */
class batch_store {
  public:
    explicit batch_store(result_context &context) : cx(context), keys(context.shared)
    {
        pending.reserve(2 * batch_elements);
    }
    ~batch_store() { release_pending(); }
    batch_store(const batch_store &) = delete;
    batch_store &operator=(const batch_store &) = delete;

    void begin_row(std::int64_t row) { keys.begin_row(row); }
    bool end_row() { return true; }
    void put(int col, Tcl_Obj *value)
    {
        Tcl_Obj *key = keys.key(col);
        Tcl_IncrRefCount(key);
        Tcl_IncrRefCount(value);
        pending.push_back(key);
        pending.push_back(value);
        if (pending.size() >= 2 * batch_elements) {
            finish();
        }
    }
    void finish();

  private:
    void release_pending() noexcept
    {
        for (Tcl_Obj *obj : pending) {
            Tcl_DecrRefCount(obj);
        }
        pending.clear();
    }

    result_context &cx;
    array_keys keys;
    std::vector<Tcl_Obj *> pending; /* key, value, key, ...: one reference each */
};

/*
 * True when two values of a column read alike: the same text, integer or
 * date and time, compared without making a text (readers.cpp).
 */
bool same_value(Tcl_Obj *a, Tcl_Obj *b);

/*
 * The values of the row being read, held until they become its list: a
 * failure halfway through the row frees those already read. When shared,
 * a value that reads as the same column's value in the row before is
 * that row's object: in a list of rows, a column of repeated values
 * costs one object.
 */
class row_values {
  public:
    row_values(int cols, bool shared)
        : values(static_cast<size_t>(cols)), last(shared ? static_cast<size_t>(cols) : 0),
          width(shared ? static_cast<size_t>(cols) : 0)
    {
        for (size_t i = 0; i < width; i++) {
            last[i] = nullptr;
        }
    }
    ~row_values()
    {
        release();
        for (size_t i = 0; i < width; i++) {
            if (last[i] != nullptr) {
                Tcl_DecrRefCount(last[i]);
            }
        }
    }
    row_values(const row_values &) = delete;
    row_values &operator=(const row_values &) = delete;

    void put(Tcl_Obj *value)
    {
        if (width == 0) {
            Tcl_IncrRefCount(value);
            values[count++] = value;
            return;
        }
        Tcl_Obj *&before = last[count];
        if (before != value) {
            Tcl_IncrRefCount(value);
            if (before != nullptr && same_value(before, value)) {
                Tcl_DecrRefCount(value); /* the new copy goes */
                value = before;
            } else {
                if (before != nullptr) {
                    Tcl_DecrRefCount(before);
                }
                before = value;
            }
        }
        Tcl_IncrRefCount(value);
        values[count++] = value;
    }
    /* The row as a new list (refcount 0); the values are the list's. */
    Tcl_Obj *take()
    {
        Tcl_Obj *row = Tcl_NewListObj(static_cast<int>(count), values.data());
        release();
        return row;
    }

  private:
    void release() noexcept
    {
        for (size_t i = 0; i < count; i++) {
            Tcl_DecrRefCount(values[i]);
        }
        count = 0;
    }
    small_buffer<Tcl_Obj *, fixed_columns> values;
    small_buffer<Tcl_Obj *, fixed_columns> last; /* each column's value in the row before, held */
    size_t width = 0;
    size_t count = 0;
};

/*
 * Makes the result a list of rows, each a list of its values; no array is
 * touched and no script runs while it grows.
 */
class row_list_store {
  public:
    /* The values go into a list of rows: the readers hold short texts compact. */
    row_list_store(result_context &cx, int cols) : row(cols, true), rows(Tcl_NewObj())
    {
        cx.compact_texts = true;
    }
    row_list_store(const row_list_store &) = delete;
    row_list_store &operator=(const row_list_store &) = delete;

    void begin_row(std::int64_t) {}
    void put(int, Tcl_Obj *value) { row.put(value); }
    bool end_row()
    {
        Tcl_ListObjAppendElement(nullptr, rows.get(), row.take());
        return true;
    }
    void finish() {}
    Tcl_Obj *result() const { return rows.get(); }

  private:
    row_values row;
    held_obj rows;
};

/*
 * Hands each row, as the list of its values, to a script: sets the loop
 * variable in the current scope and evaluates the body there, as Tcl's
 * foreach does, before the next row is fetched. break ends the loop,
 * continue goes on; an error, return or other code ends it and becomes
 * the method's (code()). A body that deletes the statement or its
 * connection ends the loop with an error before the next fetch.
 */
class loop_store {
  public:
    loop_store(result_context &context, int cols, Tcl_Obj *loop_var, Tcl_Obj *loop_body)
        : cx(context), row(cols, false), var(loop_var), body(loop_body)
    {
    }
    loop_store(const loop_store &) = delete;
    loop_store &operator=(const loop_store &) = delete;

    void begin_row(std::int64_t) {}
    void put(int, Tcl_Obj *value) { row.put(value); }
    bool end_row();
    void finish() {}
    int code() const { return outcome; }

  private:
    result_context &cx;
    row_values row;
    Tcl_Obj *var;
    Tcl_Obj *body;
    int outcome = TCL_OK;
};

} // namespace results

#endif /* PELMARA_RESULTS_STORES_H */
