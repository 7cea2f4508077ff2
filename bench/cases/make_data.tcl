# make_data.tcl --
#
#	Writes the benchmark's SQLite files with Tcl's own SQLite binding:
#	the table t of N rows, and an empty file with the table ins that
#	the insert cases fill.
#
#	tclsh make_data.tcl rows FILE      t(id, name, amount, note, created)
#	tclsh make_data.tcl inserts FILE   ins(id, name, amount), empty
#
#	The rows are the same for the same N: every value is computed from
#	the row number. name has 20 characters, note about 60, created is a
#	timestamp text a few seconds after the previous row's.

package require sqlite3

lassign $argv what file count
file delete -force $file
sqlite3 data $file
data eval {pragma synchronous = off; pragma journal_mode = off}
switch -- $what {
    rows {
        data eval {
            create table t(id INTEGER PRIMARY KEY, name TEXT, amount REAL, note TEXT,
                           created TIMESTAMP)
        }
        data eval {
            with recursive n(i) as (select 1 union all select i + 1 from n where i < cast($count as integer))
            insert into t
            select i,
                   printf('name-%015d', (i * 2654435761) % 999999937),
                   ((i * 48271) % 1000003) / 100.0,
                   substr(printf('note %d: %s', (i * 69069) % 100003,
                                 'the quick brown fox jumps over the lazy dog, twice over'), 1, 60),
                   datetime(1577836800 + i * 37, 'unixepoch')
            from n
        }
    }
    inserts {
        data eval {create table ins(id INTEGER, name TEXT, amount REAL)}
    }
    default {
        error "usage: make_data.tcl rows|inserts FILE ?count?"
    }
}
data close
