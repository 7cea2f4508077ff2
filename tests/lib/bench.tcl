# bench.tcl --
#
#	The test bench that every test file sources first: a private ODBC
#	configuration (set up before the extension makes its first ODBC
#	call), the extension loaded from the build tree, the back ends as
#	constraints, and small helpers.
#
#	Back ends:
#	    sqlite    SQLite through its ODBC driver, on files in a temporary folder
#	    postgres  the throwaway server that scripts/test.sh starts
#	    fault     our fault-injecting driver (tests/faultdriver)

package require tcltest 2.5
namespace import ::tcltest::*

namespace eval bench {
    variable here [file dirname [file normalize [info script]]]
    variable top [file dirname [file dirname $here]]
    variable build [expr {[info exists ::env(PELMARA_BUILD)] ? $::env(PELMARA_BUILD)
                          : [file join $top build]}]
    variable library [file join $build pelmara pelmara.so]
    variable faultdriver [file join $build tests faultodbc.so]

    # A fresh folder for this test file's process.
    variable base [expr {[info exists ::env(PELMARA_TEST_TMP)] ? $::env(PELMARA_TEST_TMP) : "/tmp"}]
    variable tmp [file join $base "bench-[pid]-[clock microseconds]"]
    file mkdir $tmp

    proc find_driver {name} {
        foreach dir [list /usr/lib/x86_64-linux-gnu/odbc {*}[glob -nocomplain /usr/lib/*/odbc] /usr/lib/odbc] {
            set path [file join $dir $name]
            if {[file exists $path]} {
                return $path
            }
        }
        return ""
    }
    variable sqlite_driver [find_driver libsqlite3odbc.so]
    variable pg_driver [find_driver psqlodbca.so]
    variable odbcdir [file join $tmp odbc]
    variable userini [file join $odbcdir user.ini]
    variable serial 0
}

# bench::write_odbc_config --
#
#	Writes odbcinst.ini (drivers), odbc.ini (system data sources) and the
#	user data source file. Each argument is the text of one file; the
#	default drivers file registers the three back ends.

proc bench::write_odbc_config {{drivers ""} {system ""} {user ""}} {
    variable odbcdir
    variable userini
    file mkdir $odbcdir
    if {$drivers eq ""} {
        set drivers [default_drivers]
    }
    foreach {file text} [list odbcinst.ini $drivers odbc.ini $system $userini $user] {
        set f [open [file join $odbcdir $file] w]
        puts -nonewline $f $text
        close $f
    }
}

proc bench::default_drivers {} {
    variable sqlite_driver
    variable pg_driver
    variable faultdriver
    return [join [list \
        "\[SQLite3\]" "Description=SQLite3 ODBC Driver" "Driver=$sqlite_driver" "" \
        "\[PostgreSQL\]" "Description=PostgreSQL ODBC driver (ANSI)" "Driver=$pg_driver" "" \
        "\[Fault\]" "Description=Fault-injecting test driver" "Driver=$faultdriver" ""] \n]
}

# The private configuration, before the extension is loaded: the driver
# manager reads ODBCSYSINI once.
bench::write_odbc_config
set ::env(ODBCSYSINI) $bench::odbcdir
set ::env(ODBCINI) $bench::userini
unset -nocomplain ::env(ODBCINSTINI)

if {[file exists [file join $bench::here fault.tcl]]} {
    source [file join $bench::here fault.tcl]
    fault::setup $bench::faultdriver $bench::tmp
}

load $bench::library

testConstraint sqlite [expr {$bench::sqlite_driver ne ""}]
testConstraint postgres [expr {$bench::pg_driver ne "" && [info exists ::env(PELMARA_PG_PORT)]}]
testConstraint fault [file exists $bench::faultdriver]
testConstraint thread [expr {![catch {package require Thread}]}]

# bench::sqlite_connstr ?file? --
#
#	A DSN-less connection string for an SQLite database file (a new one
#	in the temporary folder when no file is named).

proc bench::sqlite_connstr {{file ""}} {
    variable sqlite_driver
    variable tmp
    variable serial
    if {$file eq ""} {
        set file [file join $tmp "db[incr serial].sqlite"]
    }
    return "DRIVER=$sqlite_driver;Database=$file"
}

proc bench::pg_connstr {} {
    variable pg_driver
    return "DRIVER=$pg_driver;Server=127.0.0.1;Port=$::env(PELMARA_PG_PORT);Database=pelmara;UID=pelmara"
}

# bench::psql sql --
#
#	Runs SQL through psql as the superuser, beside the extension, for
#	checks that must not rely on the extension itself.

proc bench::psql {sql} {
    # Under the memory checks the sanitizer runtime is preloaded for the
    # extension's sake; psql is none of its business.
    set cmd [list env -u LD_PRELOAD PGOPTIONS=--client-min-messages=warning psql -X -q -t -A -h $::env(PELMARA_PG_SOCKET) -p $::env(PELMARA_PG_PORT) \
                 -U postgres -d pelmara -c $sql]
    if {[exec id -u] == 0} {
        set cmd [list runuser -u postgres -- {*}$cmd]
    }
    return [exec {*}$cmd]
}

# bench::contents arrayName --
#
#	The elements of an array in the caller's scope, sorted by key, as a
#	flat key/value list (empty when the array does not exist).

proc bench::contents {arrayName} {
    upvar 1 $arrayName a
    set result {}
    foreach key [lsort -dictionary [array names a]] {
        lappend result $key $a($key)
    }
    return $result
}

# Every connection command that odbc_connect creates is noted, so that the
# end of a test file can tell which ones a test left open.

proc bench::note_connection {cmd code result op} {
    variable opened
    if {$code == 0} {
        dict set opened [uplevel 1 [list namespace which -command $result]] 1
    }
}
set bench::opened {}
trace add execution odbc_connect leave bench::note_connection

# bench::cleanup --
#
#	Called at the end of every test file: a connection command that a test
#	left open counts as a failure (and is closed); the folder is removed.

proc bench::cleanup {} {
    variable tmp
    variable opened
    set leaked {}
    foreach cmd [dict keys $opened] {
        if {$cmd ne "" && [info commands $cmd] ne ""} {
            lappend leaked $cmd
            rename $cmd {}
        }
    }
    test bench-0.1 {no test leaves a connection open} -body {
        set leaked
    } -result {}
    ::tcltest::cleanupTests
    file delete -force $tmp
}
