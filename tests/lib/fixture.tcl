# fixture.tcl --
#
#	The test fixture that every test file sources first: a private ODBC
#	configuration (set up before the extension makes its first ODBC
#	call), the extension loaded from the build tree, the back ends as
#	constraints, and the helpers that more than one test file uses.
#
#	Back ends, each a constraint:
#	    sqlite    SQLite through its ODBC driver, on files in a temporary folder
#	    postgres  the throwaway PostgreSQL server that scripts/with-servers.sh starts
#	    mariadb   the throwaway MariaDB server that scripts/with-servers.sh starts
#	    server    either server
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
    variable mariadb_driver [find_driver libmaodbc.so]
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
    variable mariadb_driver
    variable faultdriver
    return [join [list \
        "\[SQLite3\]" "Description=SQLite3 ODBC Driver" "Driver=$sqlite_driver" "" \
        "\[PostgreSQL\]" "Description=PostgreSQL ODBC driver (ANSI)" "Driver=$pg_driver" "" \
        "\[MariaDB\]" "Description=MariaDB Connector/ODBC" "Driver=$mariadb_driver" "" \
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
testConstraint mariadb [expr {$fixture::mariadb_driver ne "" && [info exists ::env(PELMARA_MARIADB_PORT)]}]
testConstraint server [expr {[testConstraint postgres] || [testConstraint mariadb]}]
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

# fixture::mariadb_connstr ?keyword=value ...? --
#
#	A DSN-less connection string for the MariaDB server's database
#	pelmara as the user pelmara, with its password; further items are
#	added at the end (a later keyword overrides an earlier one).

proc fixture::mariadb_connstr {args} {
    variable mariadb_driver
    join [list "DRIVER=$mariadb_driver" Server=127.0.0.1 Port=$::env(PELMARA_MARIADB_PORT) \
              Database=pelmara UID=pelmara PWD=$::env(PELMARA_MARIADB_PWD) {*}$args] ";"
}

# fixture::mariadb sql --
#
#	Runs SQL through the mariadb client as the server's administrator,
#	over its socket, beside the extension, for checks that must not rely
#	on the extension itself. The result is the rows, tab-separated, one
#	line each.

proc fixture::mariadb {sql} {
    # As for psql: the sanitizer runtime is none of the client's business.
    exec env -u LD_PRELOAD mariadb --no-defaults --socket=[file join $::env(PELMARA_MARIADB_DIR) sock] \
        -u [exec id -un] -N -B pelmara -e $sql
}

# fixture::psql sql --
#
#	Runs SQL through psql as the superuser, beside the extension, for
#	checks that must not rely on the extension itself. The result is the
#	rows, tab-separated, one line each.

proc fixture::psql {sql} {
    # Under the memory checks the sanitizer runtime is preloaded for the
    # extension's sake; psql is none of its business.
    set cmd [list env -u LD_PRELOAD PGOPTIONS=--client-min-messages=warning psql -X -q -t -A -F \t -h $::env(PELMARA_PG_SOCKET) -p $::env(PELMARA_PG_PORT) \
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
#	order: lite (SQLite, a new file each time it is opened), pg
#	(PostgreSQL) and maria (MariaDB). Tests that run on every real driver
#	name their connection commands so.

proc fixture::backends {} {
    set result {}
    foreach {name constraint} {lite sqlite pg postgres maria mariadb} {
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
        maria { mariadb_connstr }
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
    foreach db {lite pg maria} {
        if {[info commands ::$db] ne ""} {
            rename ::$db {}
        }
    }
}

# fixture::servers --
#
#	The back ends of fixture::backends that are database servers: pg
#	and maria.

proc fixture::servers {} {
    lsearch -all -inline -not [backends] lite
}

# fixture::beside server sql --
#
#	Runs SQL on a server's database pelmara through the server's own
#	command-line client as its administrator (fixture::psql or
#	fixture::mariadb): a second session, beside the extension's.

proc fixture::beside {server sql} {
    switch -- $server {
        pg { psql $sql }
        maria { mariadb $sql }
        default { error "no server \"$server\"" }
    }
}

# fixture::sessions server --
#
#	The number of sessions that the user pelmara has open on a server
#	(the administrator's own, which asks, not counted).

proc fixture::sessions {server} {
    beside $server [dict get {
        pg {select count(*) from pg_stat_activity where usename = 'pelmara'}
        maria {select count(*) from information_schema.processlist where user = 'pelmara'}
    } $server]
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

# The expected differences --
#
#	One table for the whole suite: for each back end (lite, pg, maria),
#	the cases in which it does otherwise than a test's default, and what
#	it does instead. A case is a test's name, or a short name for a
#	difference that several tests meet. Tests that run on several back
#	ends ask fixture::expected; the entries are made with fixture::differ
#	below, each with a comment that says why.

namespace eval fixture {
    variable differences {}
}

proc fixture::differ {backend case value} {
    variable differences
    if {[dict exists $differences $backend $case]} {
        error "two entries for $backend $case"
    }
    dict set differences $backend $case $value
}

# fixture::expected backend case default --
#
#	What the back end gives in the case: its entry in the table of
#	differences, else the default.

proc fixture::expected {backend case default} {
    variable differences
    if {[dict exists $differences $backend $case]} {
        return [dict get $differences $backend $case]
    }
    return $default
}

# fixture::expected_each case default ?backends? --
#
#	The expected result of a test that returns one {backend value ...}
#	list per back end (of fixture::backends, or of the list given).

proc fixture::expected_each {case default {names ""}} {
    if {$names eq ""} {
        set names [backends]
    }
    lmap db $names {
        list $db {*}[expected $db $case $default]
    }
}

# SQLite, through its ODBC driver.

# The driver reports every column as nullable (1), whatever the table says.
fixture::differ lite exec-2.1 {{2 2} {0,1 {id 4 10 0 1} 0,2 {name 12 20 0 1} 1,1 1 1,2 Ann 2,1 2 2,2 null}}

# PostgreSQL, through psqlodbc (the ANSI driver).

# After drop table the driver's SQLRowCount succeeds without writing the
# count: the driver cannot tell (-1).
fixture::differ pg exec-2.13 {0 -1}

# MariaDB, through Connector/ODBC.

# MariaDB's text holds 65,535 bytes; longtext holds 4 GB.
fixture::differ maria {long text type} longtext
# MariaDB's SQL casts to datetime; timestamp is a column type only.
fixture::differ maria {timestamp type} datetime
# The driver has no owners (schemas), and takes an empty word as a name
# that matches nothing: "any" is the database as qualifier and % as owner.
# That works for tables, columns, procedures and procedurecolumns; the other
# methods refuse % (S1C00) and find nothing for the empty word, so they
# cannot be used (catalog-2.11 shows each).
fixture::differ maria {catalog any} {pelmara %}
# columns gives a varchar of a utf8mb4 table the Unicode type
# SQL_WVARCHAR (-9), an ODBC 3.5 type, although the application speaks
# ODBC 2 and a query describes the same column as varchar (12).
fixture::differ maria catalog-2.2 {COLUMN_NAME {{cid 4} {pid 4} {note -9}}}
fixture::differ maria catalog-2.3 {{0 6} {}}
fixture::differ maria catalog-2.4 {error S1C00}
fixture::differ maria catalog-2.6 {{} {}}
# The driver has columnprivileges, and finds nothing (here for the empty
# owner); so does the primarykeys that follows.
fixture::differ maria catalog-3.2 {0 {0 8} NONE 0 {0 6} {}}
# MariaDB's SQL makes a function so.
fixture::differ maria {catalog-2.10 create} {create function cat_twice(x integer) returns integer deterministic return 2 * x}
# The driver refuses three information types with S1096, and with each the
# whole category: fetchdirection (8) and odbcsagcliconformance (12) of
# driver, positionedstatements (80) of sql. ODBC requires 8 and 80 of a
# driver.
fixture::differ maria info-2.1 {{driver S1096 sql S1096}}
# MariaDB's SQL quotes names in backquotes, and gives a date as text by
# itself.
fixture::differ maria {examples-2.3 create} {
    drop table if exists examples_people;
    create table examples_people(id integer primary key, name varchar(20), born date, `full note` text)}
fixture::differ maria {examples-2.3 check} {
    select id, coalesce(name, '<NULL>'), coalesce(born, '<NULL>'),
           coalesce(`full note`, '<NULL>') from examples_people order by id}
# The driver reads a whole result from the server before SQLExecDirect
# returns (with its option NO_CACHE, OPTIONS=1048576, too): a session
# ended while the rows are delivered leaves the delivery whole; the next
# call fails.
fixture::differ maria reliability-3.2 {0 1 all 1 0 42}
