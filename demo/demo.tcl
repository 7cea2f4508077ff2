# demo.tcl --
#
#	A short tour of the extension on an embedded SQLite database: no
#	server and no ODBC configuration, just the SQLite ODBC driver named
#	in a DSN-less connection string.

package require pelmara

proc find_sqlite_driver {} {
    foreach dir [list /usr/lib/x86_64-linux-gnu/odbc {*}[glob -nocomplain /usr/lib/*/odbc]] {
        if {[file exists [file join $dir libsqlite3odbc.so]]} {
            return [file join $dir libsqlite3odbc.so]
        }
    }
    error "the SQLite ODBC driver (Debian package libsqliteodbc) is not installed"
}

proc show {script} {
    puts "% $script"
    set code [catch {uplevel 1 $script} result]
    if {$code} {
        puts "error: $result"
        puts "errorCode: $::errorCode"
    } elseif {$result ne ""} {
        puts $result
    }
}

set file [file join [file dirname [file normalize [info script]]] .. build demo.sqlite]
file mkdir [file dirname $file]
file delete $file
set conn "DRIVER=[find_sqlite_driver];Database=$file"

show {odbc_connect db $conn}
show {db execdirect {create table people(id integer primary key, name varchar(20), born date)}}
show {db execdirect {insert into people(name, born) values (?, ?)} Ann 1984-02-29}
show {db execdirect {insert into people(name, born) values (?, ?)} "Bob {the builder}" 1999-12-31}
show {db execdirect {insert into people(name) values (?)} Cy}
show {db execdirect {select id, name, born from people order by id}}
puts "sqlres holds the descriptions in row 0 and one element per value:"
foreach key [lsort -dictionary [array names sqlres]] {
    puts [format "  sqlres(%s) = %s" $key $sqlres($key)]
}
show {db execdirect {update people set name = upper(name) where born is not null}}
show {db execdirect {select * from nowhere}}
show {db nativesql {select {fn ucase(name)} from people}}
show {odbc_connect other "DSN=no-such-source"}
show {rename db {}}
