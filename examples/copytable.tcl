# copytable.tcl --
#
#	Copies the rows of a table from one ODBC data source to another,
#	each row through an insert with parameters.
#
#	    tclsh copytable.tcl from-connection to-connection table ?target-table?
#
#	The target table must exist, with columns of the same names as the
#	source table (in any order, and it may have more). All rows go in
#	one transaction of the target: either every row is copied or, when
#	one fails, none is. Prints how many rows were copied; a failure
#	prints "error SQLSTATE: message" and exits with status 1.
#
#	Example, from an SQLite file to PostgreSQL:
#	    tclsh copytable.tcl \
#		"DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=my.db" \
#		"DRIVER={PostgreSQL ANSI};Server=localhost;Database=sales;UID=me;PWD=secret" \
#		people

package require pelmara

# column description --
#
#	The name and the SQL type of a column, from its description in row 0
#	of the result array: "name type precision scale nullable". The name
#	is not quoted and may hold spaces, so it is all that precedes the
#	last four words.

proc column {description} {
    regexp {^(.*) (-?\d+) \d+ -?\d+ \d+$} $description -> name type
    list $name $type
}

# column_names db table --
#
#	The names of a table's columns, from a query that finds no row.

proc column_names {db table} {
    lassign [$db execdirect "select * from $table where 1 = 0"] rows cols
    set names {}
    for {set c 1} {$c <= $cols} {incr c} {
        lappend names [lindex [column $sqlres(0,$c)] 0]
    }
    return $names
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

# plain value type --
#
#	A value as the target can take it back as a parameter: dates, times
#	and timestamps arrive as {ts 'YYYY-MM-DD hh:mm:ss'} (the year padded
#	with spaces) and go out as YYYY-MM-DD, hh:mm:ss or both.

proc plain {value type} {
    if {$type in {9 10 11} &&
        [regexp {^\{ts ' *(\d+)-(\d\d-\d\d) (\d\d:\d\d:\d\d)'\}$} $value -> year date time]} {
        set date [format %04d [scan $year %d]]-$date
        return [dict get [dict create 9 $date 10 $time 11 "$date $time"] $type]
    }
    return $value
}

# copy from to table target --
#
#	Copies the rows; returns their number.

proc copy {from to table target} {
    set names [column_names $from $table]
    set n [llength $names]

    # Each value comes with a flag that tells a NULL from the text null,
    # which the result array shows alike.
    set q [quoter $from]
    set select [lmap name $names {{*}$q $name}]
    foreach name $names {
        lappend select "case when [{*}$q $name] is null then 1 else 0 end"
    }
    lassign [$from execdirect "select [join $select {, }] from $table"] rows
    set types {}
    for {set c 1} {$c <= $n} {incr c} {
        lappend types [lindex [column $sqlres(0,$c)] 1]
    }

    set q [quoter $to]
    set columns [join [lmap name $names {{*}$q $name}] {, }]
    $to configure -autocommit 0
    try {
        for {set r 1} {$r <= $rows} {incr r} {
            # A NULL cannot be passed as a parameter: it goes into the text.
            set marks {}
            set values {}
            for {set c 1} {$c <= $n} {incr c} {
                if {$sqlres($r,[expr {$n + $c}])} {
                    lappend marks NULL
                } else {
                    lappend marks ?
                    lappend values [plain $sqlres($r,$c) [lindex $types $c-1]]
                }
            }
            $to execdirect "insert into $target ($columns) values ([join $marks {, }])" {*}$values
        }
        $to commit
    } on error {msg options} {
        catch {$to rollback}
        return -options $options $msg
    } finally {
        $to configure -autocommit 1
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
