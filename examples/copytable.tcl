# copytable.tcl --
#
#	Copies the rows of a table from one ODBC data source to another:
#	the rows are read one at a time from a prepared select (foreach),
#	and each goes in through one prepared insert (execute).
#
#	    tclsh copytable.tcl from-connection to-connection table ?target-table?
#
#	The target table must exist, with columns of the same names as the
#	source table (in any order, and it may have more). All rows go in
#	one transaction of the target: either every row is copied or, when
#	one fails, none is. Prints how many rows were copied; a failure
#	prints "error SQLSTATE: message" and exits with status 1.
#
#	Every value arrives as it was: a NULL as a NULL, and a value that only
#	looks like one (the text null) as that text; an empty text as an empty
#	text; binary columns as their bytes, whole; numbers bound as numbers
#	and decimals exactly, each parameter declared with the type of its
#	source column (prepare -types); dates, times and timestamps with their
#	fractions of a second; long values whole. Two things are only as
#	exact as the source's driver: a floating-point value keeps the digits
#	that it writes (SQLite's writes 15 significant digits: 0.1 + 0.2
#	arrives as 0.3), and a time keeps its fraction where it reads one
#	(MariaDB's drops it).
#	Memory stays that of a row however large the table, as far as the
#	source's driver streams (see TESTED DRIVERS in the manual).
#
#	Example, from an SQLite file to PostgreSQL:
#	    tclsh copytable.tcl \
#		"DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=my.db" \
#		"DRIVER={PostgreSQL ANSI};Server=localhost;Database=sales;UID=me;PWD=secret" \
#		people

package require pelmara

# column description --
#
#	The name and the SQL type of a column, from its description as a
#	statement's columns method gives it (the form of sqlres(0,c)):
#	"name type precision scale nullable". The name is not quoted and may
#	hold spaces, so it is all that precedes the last four words.

proc column {description} {
    regexp {^(.*) (-?\d+) (\d+) (-?\d+) \d+$} $description -> name type precision scale
    list $name $type $precision $scale
}

# declared type precision scale --
#
#	The element of prepare's -types list for a source column of that SQL
#	type: numbers bind as numbers, decimals exactly, dates and times with
#	their fractions, binary as bytes; a type with no name there ({})
#	binds as text.

proc declared {type precision scale} {
    set names {-7 bit -6 tinyint 5 smallint 4 integer -5 bigint 7 real 6 float 8 double
               3 decimal 2 numeric 1 char 12 varchar -1 longvarchar
               -2 binary -3 varbinary -4 longvarbinary 9 date 10 time 11 timestamp}
    if {![dict exists $names $type]} {
        return {}
    }
    set name [dict get $names $type]
    if {$name in {decimal numeric}} {
        return [list $name $precision $scale]
    }
    return $name
}

# quoter db --
#
#	A command prefix that writes a column name as db's SQL wants it: a
#	plain name as it is, any other in the data source's identifier
#	quotes. A driver that refuses an item of the category sql refuses the
#	whole category (MariaDB's does); the quote is then the one that its
#	DBMS is known to use.

proc quoter {db} {
    if {[catch {concat {*}[$db getinfo sql]} sql]} {
        set dbms [dict get [concat {*}[$db getinfo dbms]] dbmsname]
        return [list quote [expr {$dbms in {MySQL MariaDB} ? "`" : "\""}]]
    }
    return [list quote [string trim [dict get $sql identifierquotechar]]]
}

proc quote {char name} {
    if {[regexp {^[A-Za-z_][A-Za-z0-9_]*$} $name] || $char eq ""} {
        return $name
    }
    return $char[string map [list $char $char$char] $name]$char
}

# The text that stands for NULL, both ways: the select reads a NULL as it,
# the insert binds it as NULL. A value read as text ends at its first NUL
# character, so no value of the source is ever this text; a binary value
# that holds these bytes arrives as a byte array, which is bound as bytes
# before any comparison.
set null \0

# copy from to table target --
#
#	Copies the rows; returns their number.

proc copy {from to table target} {
    global null

    # The columns' names and types, from a run that finds no row.
    $from prepare probe "select * from $table where 1 = 0"
    try {
        probe rows
        set columns [lmap description [probe columns] {column $description}]
    } finally {
        rename probe {}
    }
    set types [lmap c $columns {declared {*}[lrange $c 1 3]}]

    set q [quoter $from]
    set select [join [lmap c $columns {{*}$q [lindex $c 0]}] {, }]
    set q [quoter $to]
    set names [join [lmap c $columns {{*}$q [lindex $c 0]}] {, }]
    set marks [join [lrepeat [llength $columns] ?] {, }]

    $from prepare -null $null read_rows "select $select from $table"
    $to prepare -null $null -types $types insert_row "insert into $target ($names) values ($marks)"
    $to configure -autocommit 0
    set rows 0
    try {
        read_rows foreach row {
            insert_row execute {*}$row
            incr rows
        }
        $to commit
    } on error {msg options} {
        catch {$to rollback}
        return -options $options $msg
    } finally {
        $to configure -autocommit 1
        rename read_rows {}
        rename insert_row {}
    }
    return $rows
}

if {[llength $argv] ni {3 4}} {
    puts stderr "usage: copytable.tcl from-connection to-connection table ?target-table?"
    exit 2
}
lassign $argv from to table target
if {$target eq ""} {
    set target $table
}
set status 0
try {
    odbc_connect src $from
    odbc_connect dst $to
    puts "copied [copy src dst $table $target] rows from $table to $target"
} on error {msg options} {
    puts stderr "error [dict get $options -errorcode]: $msg"
    set status 1
} finally {
    foreach db {src dst} {
        if {[info commands $db] ne ""} {
            rename $db {}
        }
    }
}
exit $status
