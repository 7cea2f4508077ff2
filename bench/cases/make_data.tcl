# make_data.tcl --
#
#	Writes the benchmark's data with Tcl's own SQLite binding: the table
#	t of N rows, its non-ASCII twin, an empty file with the table ins
#	that the insert cases fill, and the text that loads t into another
#	database.
#
#	tclsh make_data.tcl rows FILE N        t(id, name, amount, note, created)
#	tclsh make_data.tcl rows-utf8 FILE N   the same shape, non-ASCII texts
#	tclsh make_data.tcl inserts FILE       ins(id, name, amount), empty
#	tclsh make_data.tcl copy FILE OUT      the rows of t in FILE, in
#	                                       PostgreSQL's COPY text form
#
#	The rows are the same for the same N: every value is computed from
#	the row number. name has 20 characters, note 60, created is a
#	timestamp text 37 seconds after the previous row's. The twin has the
#	same ids, amounts and timestamps and names and notes of the same
#	number of characters, made of Latin-1 letters, CJK ideographs and a
#	character beyond U+FFFF each, stored as real UTF-8 (SQLite's char()
#	makes the four-byte sequences; the binding passes characters up to
#	U+FFFF as they are).

package require sqlite3

lassign $argv what file count
if {$what eq "copy"} {
    sqlite3 data $file -readonly 1
    set out [open $count w]
    fconfigure $out -encoding utf-8 -translation lf
    data eval {select id, name, amount, note, created from t order by id} {
        puts $out "$id\t$name\t$amount\t$note\t$created"
    }
    close $out
    data close
    exit
}
file delete -force $file
sqlite3 data $file
data eval {pragma synchronous = off; pragma journal_mode = off}
set create {
    create table t(id INTEGER PRIMARY KEY, name TEXT, amount REAL, note TEXT, created TIMESTAMP)
}
switch -- $what {
    rows {
        data eval $create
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
    rows-utf8 {
        data eval $create
        # "ñämé", "名前", "nöte", and a sentence with 狐, 犬 and "över";
        # the character beyond U+FFFF is added by char() in the SQL.
        set first "\u00f1\u00e4m\u00e9"
        set cjk "\u540d\u524d"
        set label "n\u00f6te"
        set before "the quick brown \u72d0 jumps \u00f6ver the lazy \u72ac "
        set after ", twice \u00f6ver"
        data eval {
            with recursive n(i) as (select 1 union all select i + 1 from n where i < cast($count as integer))
            insert into t
            select i,
                   printf('%s-%011d-%s%s', $first, (i * 2654435761) % 999999937, $cjk,
                          char(127744 + i % 256)),
                   ((i * 48271) % 1000003) / 100.0,
                   substr(printf('%s %d: %s%s%s', $label, (i * 69069) % 100003, $before,
                                 char(129418), $after), 1, 60),
                   datetime(1577836800 + i * 37, 'unixepoch')
            from n
        }
        # The twin's promise: the ASCII table's character counts, four-byte
        # UTF-8 in every name and note.
        set wrong [data eval {
            select count(*) from t
            where length(name) != 20 or length(note) != 60
               or instr(hex(name), 'F09F') = 0 or instr(hex(note), 'F09FA68A') = 0
        }]
        if {$wrong != 0} {
            error "rows-utf8: $wrong rows are not the twin of the ASCII table"
        }
    }
    inserts {
        data eval {create table ins(id INTEGER, name TEXT, amount REAL)}
    }
    default {
        error "usage: make_data.tcl rows|rows-utf8|inserts|copy FILE ?count|out?"
    }
}
data close
