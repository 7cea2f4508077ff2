# demo.tcl --
#
#	A short tour of the extension on an SQLite database held in memory:
#	no server and no ODBC configuration, just the SQLite ODBC driver
#	named by its file in a DSN-less connection string. Each step prints
#	the command, then its result or its error and errorCode.

package require pelmara

proc find_sqlite_driver {} {
    foreach dir [list /usr/lib/x86_64-linux-gnu/odbc {*}[glob -nocomplain /usr/lib/*/odbc]] {
        if {[file exists [file join $dir libsqlite3odbc.so]]} {
            return [file join $dir libsqlite3odbc.so]
        }
    }
    error "the SQLite ODBC driver (Debian package libsqliteodbc) is not installed"
}

# show script --
#
#	Prints the script, runs it in the caller's scope and prints what
#	came of it, long results wrapped.

proc show {script} {
    puts "% $script"
    if {[catch {uplevel 1 $script} result]} {
        puts "error: $result"
        puts "errorCode: $::errorCode"
    } elseif {$result ne ""} {
        set line ""
        foreach word [split $result " "] {
            if {$line ne "" && [string length "$line $word"] > 76} {
                puts $line
                set line "   "
            }
            append line [expr {$line eq "" ? "" : " "}] $word
        }
        puts $line
    }
}

proc step {title} {
    puts "\n# $title"
}

set conn "DRIVER=[find_sqlite_driver];Database=:memory:"

step "Connect: the result is the new connection command"
show {odbc_connect db $conn}

step "Create a table and insert rows; each ? takes the next value"
show {db execdirect {create table people(id integer primary key, name varchar(20), born date)}}
show {db execdirect {insert into people(name, born) values (?, ?)} Ann 1984-02-29}
show {db execdirect {insert into people(name, born) values (?, ?)} "Bob {the builder}" 1999-12-31}
show {db execdirect {insert into people(name) values (?)} Cy}

step "Query: \"rows columns\"; row 0 of sqlres describes the columns"
show {db execdirect {select id, name, born from people order by id}}
foreach key [lsort -dictionary [array names sqlres]] {
    puts [format "  sqlres(%s) = %s" $key $sqlres($key)]
}

step "Catalog: the tables, as a result set like any other"
show {db tables {} {} % TABLE}
show {set sqlres(1,3)}

step "What the driver tells about itself"
show {db getinfo dbms}
show {db getfunctions}

step "A transaction: autocommit off, then rollback and commit"
show {db configure -autocommit 0}
show {db cget -autocommit}
show {db execdirect {delete from people}}
show {db rollback}
show {db execdirect {update people set name = upper(name) where born is not null}}
show {db commit}
show {db configure -autocommit 1}
show {db execdirect {select name from people order by id}}
puts "  names: $sqlres(1,1), $sqlres(2,1), $sqlres(3,1)"

step "Errors: the driver's message, the SQLSTATE in errorCode"
show {db execdirect {select * from nowhere}}
show {odbc_connect other "DSN=no-such-source"}

step "Close: deleting the command closes the connection"
show {rename db {}}
