# fixture.tcl --
#
#	The test fixture that every test file sources first: a private ODBC
#	configuration (set up before the extension makes its first ODBC
#	call), the extension loaded from the build tree, the back ends as
#	constraints, and the helpers that more than one test file uses.
#
#	Back ends:
#	    sqlite    SQLite through its ODBC driver, on files in a temporary folder
#	    postgres  the throwaway server that scripts/test.sh starts
#	    fault     our fault-injecting driver (tests/faultdriver)

package require tcltest 2.5
namespace import ::tcltest::*

namespace eval fixture {
    variable here [file dirname [file normalize [info script]]]
    variable top [file dirname [file dirname $here]]
    variable build [expr {[info exists ::env(PELMARA_BUILD)] ? $::env(PELMARA_BUILD)
                          : [file join $top build]}]
    variable library [file join $build pelmara pelmara.so]
    variable faultdriver [file join $build tests faultodbc.so]

    # A fresh folder for this test file's process.
    variable base [expr {[info exists ::env(PELMARA_TEST_TMP)] ? $::env(PELMARA_TEST_TMP) : "/tmp"}]
    variable tmp [file join $base "fixture-[pid]-[clock microseconds]"]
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

# fixture::write_odbc_config --
#
#	Writes odbcinst.ini (drivers), odbc.ini (system data sources) and the
#	user data source file. Each argument is the text of one file; the
#	default drivers file registers the three back ends.

proc fixture::write_odbc_config {{drivers ""} {system ""} {user ""}} {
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

proc fixture::default_drivers {} {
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
fixture::write_odbc_config
set ::env(ODBCSYSINI) $fixture::odbcdir
set ::env(ODBCINI) $fixture::userini
unset -nocomplain ::env(ODBCINSTINI)

if {[file exists [file join $fixture::here fault.tcl]]} {
    source [file join $fixture::here fault.tcl]
    fault::setup $fixture::faultdriver $fixture::tmp
}

load $fixture::library

testConstraint sqlite [expr {$fixture::sqlite_driver ne ""}]
testConstraint postgres [expr {$fixture::pg_driver ne "" && [info exists ::env(PELMARA_PG_PORT)]}]
testConstraint fault [file exists $fixture::faultdriver]
testConstraint thread [expr {![catch {package require Thread}]}]

# fixture::sqlite_connstr ?file? --
#
#	A DSN-less connection string for an SQLite database file (a new one
#	in the temporary folder when no file is named).

proc fixture::sqlite_connstr {{file ""}} {
    variable sqlite_driver
    variable tmp
    variable serial
    if {$file eq ""} {
        set file [file join $tmp "db[incr serial].sqlite"]
    }
    return "DRIVER=$sqlite_driver;Database=$file"
}

proc fixture::pg_connstr {} {
    variable pg_driver
    return "DRIVER=$pg_driver;Server=127.0.0.1;Port=$::env(PELMARA_PG_PORT);Database=pelmara;UID=pelmara"
}

# fixture::psql sql --
#
#	Runs SQL through psql as the superuser, beside the extension, for
#	checks that must not rely on the extension itself.

proc fixture::psql {sql} {
    # Under the memory checks the sanitizer runtime is preloaded for the
    # extension's sake; psql is none of its business.
    set cmd [list env -u LD_PRELOAD PGOPTIONS=--client-min-messages=warning psql -X -q -t -A -h $::env(PELMARA_PG_SOCKET) -p $::env(PELMARA_PG_PORT) \
                 -U postgres -d pelmara -c $sql]
    if {[exec id -u] == 0} {
        set cmd [list runuser -u postgres -- {*}$cmd]
    }
    return [exec {*}$cmd]
}

# fixture::contents arrayName --
#
#	The elements of an array in the caller's scope, sorted by key, as a
#	flat key/value list (empty when the array does not exist).

proc fixture::contents {arrayName} {
    upvar 1 $arrayName a
    lsort -stride 2 [array get a]
}

# fixture::backends --
#
#	The names of the real back ends whose constraints hold, in a fixed
#	order: lite (SQLite, a new file each time it is opened) and pg
#	(PostgreSQL). Tests that run on every real driver name their
#	connection commands so.

proc fixture::backends {} {
    set result {}
    foreach {name constraint} {lite sqlite pg postgres} {
        if {[testConstraint $constraint]} {
            lappend result $name
        }
    }
    return $result
}

# fixture::connstr backend --
#
#	The connection string of a back end named as fixture::backends names
#	them.

proc fixture::connstr {backend} {
    switch -- $backend {
        lite { sqlite_connstr }
        pg { pg_connstr }
        default { error "unknown back end \"$backend\"" }
    }
}

# fixture::open_backends / fixture::close_backends --
#
#	Open a global connection command for every back end of
#	fixture::backends, named after it, and close those that are open.
#	open_backends returns their names.

proc fixture::open_backends {} {
    set result [backends]
    foreach db $result {
        odbc_connect ::$db [connstr $db]
    }
    return $result
}
proc fixture::close_backends {} {
    foreach db {lite pg} {
        if {[info commands ::$db] ne ""} {
            rename ::$db {}
        }
    }
}

# fixture::pg_sessions --
#
#	The number of PostgreSQL backends serving the role pelmara (psql's
#	own, as the superuser, not counted).

proc fixture::pg_sessions {} {
    psql "select count(*) from pg_stat_activity where usename = 'pelmara'"
}

# fixture::statement_free conn --
#
#	Whether the statement of a connection to the fault driver has no
#	cursor open and no parameter bound. Empties the driver's control.

proc fixture::statement_free {conn} {
    fault::control
    $conn execdirect @state
    expr {$sqlres(1,1) == 0 && $sqlres(1,2) == 0}
}

# fixture::logged functions ?key ...? --
#
#	The calls of the named functions in the fault driver's log, oldest
#	first, each reduced to a list of its function name and the values of
#	the given keys.

proc fixture::logged {functions args} {
    lmap rec [fault::calls {*}$functions] {
        list [lindex $rec 0] {*}[lmap key $args {fault::arg $rec $key}]
    }
}

# Every connection command that odbc_connect creates is noted, so that the
# end of a test file can tell which ones a test left open.

proc fixture::note_connection {cmd code result op} {
    variable opened
    if {$code == 0} {
        dict set opened [uplevel 1 [list namespace which -command $result]] 1
    }
}
set fixture::opened {}
trace add execution odbc_connect leave fixture::note_connection

# fixture::cleanup --
#
#	Called at the end of every test file: a connection command that a test
#	left open counts as a failure (and is closed); the folder is removed.

proc fixture::cleanup {} {
    variable tmp
    variable opened
    set leaked {}
    foreach cmd [dict keys $opened] {
        if {$cmd ne "" && [info commands $cmd] ne ""} {
            lappend leaked $cmd
            rename $cmd {}
        }
    }
    test fixture-0.1 {no test leaves a connection open} -body {
        set leaked
    } -result {}
    ::tcltest::cleanupTests
    file delete -force $tmp
}
