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
#
#	A Windows build's suite runs under Wine (scripts/check-windows.sh):
#	Wine's odbc32 hands every call to the host's unixODBC, which loads
#	the Linux drivers (the fault driver of the Linux build named by
#	PELMARA_HOST_BUILD). unixODBC reads its configuration from the
#	environment that Wine started with, not from the process's own:
#	there the private configuration is the folder PELMARA_ODBC_DIR, which
#	ODBCSYSINI, ODBCINI and HOME already name, and the paths that the
#	drivers get are host paths (fixture::host_path).

package require tcltest 2.5
namespace import ::tcltest::*

namespace eval fixture {
    variable here [file dirname [file normalize [info script]]]
    variable top [file dirname [file dirname $here]]
    variable build [expr {[info exists ::env(PELMARA_BUILD)] ? $::env(PELMARA_BUILD)
                          : [file join $top build]}]
    # The library of the running Tcl: a build is for Tcl 8.6 or Tcl 9.
    variable tcl9 [package vsatisfies [info tclversion] 9-]
    variable library [file join $build pelmara \
        [expr {$tcl9 ? "tcl9pelmara" : "pelmara"}][info sharedlibextension]]
    variable windows [expr {$::tcl_platform(platform) eq "windows"}]
    variable wine [expr {$windows && ![catch {package require registry}] &&
                         ![catch {registry keys {HKEY_LOCAL_MACHINE\Software\Wine}}]}]
    variable host_build [expr {$wine && [info exists ::env(PELMARA_HOST_BUILD)]
                               ? $::env(PELMARA_HOST_BUILD) : $build}]
    variable faultdriver [file join $host_build tests faultodbc.so]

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
    variable odbcdir [expr {$wine && [info exists ::env(PELMARA_ODBC_DIR)]
                            ? [file normalize $::env(PELMARA_ODBC_DIR)] : [file join $tmp odbc]}]

    # The driver manager that the build uses, unixodbc or iodbc, and the
    # compiler's arguments for an ODBC client of the tests' own, from the
    # file that CMake writes.
    # The file also tells the Tcl the build is for, and where cmake
    # --install puts the package.
    variable manager unixodbc
    variable odbc_include ""
    variable odbc_library ""
    variable tcl_version [info tclversion]
    variable install_dir lib/tcltk/pelmara0.1
    if {[file exists [file join $build tests odbc-manager.tcl]]} {
        source [file join $build tests odbc-manager.tcl]
    }
    if {$tcl_version ne [info tclversion]} {
        error "the build in $build is for Tcl $tcl_version; this is Tcl [info patchlevel]:\
               run the suite with that Tcl's tclsh, or build for this one"
    }
    variable odbc_client_flags [expr {$odbc_library eq "" ? "-lodbc" : [list -I$odbc_include $odbc_library]}]
    variable userini [file join $odbcdir user.ini]
    variable serial 0
}

# fixture::host_path path --
#
#	The path as the drivers must get it: under Wine the host's own path
#	of a file (the drivers are Linux libraries), which is the path on
#	Wine's drive Z: without the drive; elsewhere the path itself.

proc fixture::host_path {path} {
    variable wine
    if {$wine && [regexp {^[Zz]:(/.*)$} [file normalize $path] -> host]} {
        return $host
    }
    return $path
}

# fixture::tclsh vars script --
#
#	Runs the script in a new process of the running tclsh, with the
#	environment variables of the dictionary vars set for it, and returns
#	what it wrote. The script is a file, which a Windows tclsh reads as
#	well as any.

proc fixture::tclsh {vars script} {
    variable tmp
    variable serial
    set file [file join $tmp "child[incr serial].tcl"]
    set f [open $file w]
    puts $f $script
    close $f
    set saved {}
    dict for {name value} $vars {
        if {[info exists ::env($name)]} {
            dict set saved $name $::env($name)
        }
        set ::env($name) $value
    }
    try {
        return [exec [info nameofexecutable] $file]
    } finally {
        dict for {name value} $vars {
            if {[dict exists $saved $name]} {
                set ::env($name) [dict get $saved $name]
            } else {
                unset ::env($name)
            }
        }
    }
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
    variable manager
    if {$manager eq "iodbc"} {
        set drivers [iodbc_index $drivers {ODBC Drivers}]
        set system [iodbc_index $system {ODBC Data Sources}]
        set user [iodbc_index $user {ODBC Data Sources}]
    }
    foreach {file text} [list odbcinst.ini $drivers odbc.ini $system $userini $user] {
        set f [open [file join $odbcdir $file] w]
        puts -nonewline $f $text
        close $f
    }
}

# fixture::iodbc_index text section --
#
#	The text of an ini file with the index section that iODBC lists
#	drivers and data sources from put first: for drivers "[ODBC
#	Drivers]" with name=Installed, for data sources "[ODBC Data Sources]"
#	with name=driver. unixODBC has no such sections (and would list an
#	[ODBC Drivers] section as a driver).

proc fixture::iodbc_index {text section} {
    set index {}
    set name ""
    foreach line [split $text \n] {
        if {[regexp {^\[(.*)\]$} $line -> name]} {
            dict set index $name Installed
        } elseif {$name ne "" && [regexp {^Driver=(.*)$} $line -> driver]
                  && $section eq "ODBC Data Sources"} {
            dict set index $name $driver
        }
    }
    if {[dict size $index] == 0} {
        return $text
    }
    set lines [list "\[$section\]"]
    dict for {name value} $index {
        lappend lines $name=$value
    }
    return [join $lines \n]\n\n$text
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
        "\[Fault\]" "Description=Fault-injecting test driver" "Driver=[host_path $faultdriver]" ""] \n]
}

# The private configuration, before the extension is loaded: unixODBC
# reads ODBCSYSINI once, and takes ODBCINSTINI as a name relative to it;
# iODBC takes the full paths of the user's and the system's files. unixODBC
# also reads the user's drivers from $HOME/.odbcinst.ini, whatever else is
# set: the tests' home is the private folder, so nothing of the machine's
# own configuration comes in.
fixture::write_odbc_config
set ::env(ODBCSYSINI) [fixture::host_path $fixture::odbcdir]
set ::env(ODBCINI) [fixture::host_path $fixture::userini]
set ::env(HOME) [fixture::host_path $fixture::odbcdir]
if {$fixture::manager eq "iodbc"} {
    set ::env(ODBCINSTINI) [file join $fixture::odbcdir odbcinst.ini]
    set ::env(SYSODBCINI) [file join $fixture::odbcdir odbc.ini]
    set ::env(SYSODBCINSTINI) [file join $fixture::odbcdir odbcinst.ini]
} else {
    unset -nocomplain ::env(ODBCINSTINI) ::env(SYSODBCINI) ::env(SYSODBCINSTINI)
}

if {[file exists [file join $fixture::here fault.tcl]]} {
    source [file join $fixture::here fault.tcl]
    fault::setup $fixture::faultdriver $fixture::tmp
}

load $fixture::library

testConstraint sqlite [expr {$fixture::sqlite_driver ne ""}]
testConstraint postgres [expr {$fixture::pg_driver ne "" && [info exists ::env(PELMARA_PG_PORT)]}]
# MariaDB's driver is a Unicode driver built for unixODBC: under iODBC,
# whose wide characters are 4 bytes, not 2, it cannot connect.
testConstraint mariadb [expr {$fixture::mariadb_driver ne "" && [info exists ::env(PELMARA_MARIADB_PORT)]
                              && $fixture::manager ne "iodbc"}]
testConstraint unixodbc [expr {$fixture::manager eq "unixodbc"}]
testConstraint server [expr {[testConstraint postgres] || [testConstraint mariadb]}]
testConstraint fault [file exists $fixture::faultdriver]
# Texts cross to the drivers in real UTF-8 (src/core/text.cpp): everywhere
# but on Windows under an ANSI code page other than UTF-8 (Tcl's system
# encoding there), where they cross in that code page, and a text it cannot
# hold is refused.
testConstraint utf8Texts [expr {!$fixture::windows || [encoding system] eq "utf-8"}]
testConstraint ansiTexts [expr {![testConstraint utf8Texts]}]
# Tests that run POSIX programs (env, sh, cmake, a compiler, a program of
# the Linux build), which a Windows tclsh cannot start.
testConstraint posix [expr {!$fixture::windows}]
# A child process under valgrind's leak check: not under the sanitizers,
# whose runtime the child would inherit.
testConstraint valgrind [expr {!$fixture::windows && [auto_execok valgrind] ne ""
                               && ![info exists ::env(LD_PRELOAD)]}]
# Threads: the Thread package, or where the running Tcl has none (Tcl 9 on
# Debian 12) the few of its commands that the tests use, from the build.
set fixture::threadhelper [file join $fixture::build tests threadhelper[info sharedlibextension]]
testConstraint thread [expr {![catch {package require Thread}] ||
    ([file exists $fixture::threadhelper] && ![catch {load $fixture::threadhelper Threadhelper}])}]

# fixture::in_threads file script ids --
#
#	Runs script at once in one new thread for each of ids, with %LIB% in
#	it replaced by the library, %CONN% by the SQLite connection string of
#	file and %ID% by the thread's id, and returns the results, in the
#	order of ids, once every thread has answered.

proc fixture::in_threads {file script ids} {
    variable library
    set threads {}
    foreach id $ids {
        lappend threads [thread::create]
    }
    foreach id $ids t $threads {
        set s [string map [list %LIB% [list $library] %CONN% [sqlite_connstr $file] %ID% $id] $script]
        thread::send -async $t $s ::fixture::thread_done($id)
    }
    foreach id $ids {
        if {![info exists ::fixture::thread_done($id)]} { vwait ::fixture::thread_done($id) }
    }
    foreach t $threads { thread::release $t }
    set results [lmap id $ids { set ::fixture::thread_done($id) }]
    unset ::fixture::thread_done
    return $results
}

# fixture::by_tcl table --
#
#	What the running Tcl gives where Tcl 8.6 and Tcl 9 differ: the entry
#	of a dictionary keyed by the major version, 8 or 9.

proc fixture::by_tcl {table} {
    variable tcl9
    dict get $table [expr {$tcl9 ? 9 : 8}]
}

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
    return "DRIVER=$sqlite_driver;Database=[host_path $file]"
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
    # extension's sake; psql is none of its business. It runs from the
    # root folder: as the user postgres it may not enter the current one
    # (a checkout under /root), and would warn on stderr.
    set cmd [list env -u LD_PRELOAD -C / PGOPTIONS=--client-min-messages=warning psql -X -q -t -A -F \t -h $::env(PELMARA_PG_SOCKET) -p $::env(PELMARA_PG_PORT) \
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

# fixture::fault_open ?control-line ...? / fixture::fault_close --
#
#	Write the fault driver's control and open the global connection
#	command fdb on it; close it and empty the control.

proc fixture::fault_open {args} {
    fault::control {*}$args
    odbc_connect ::fdb [fault::connstr]
}
proc fixture::fault_close {} {
    rename ::fdb {}
    fault::control
}

# fixture::statement_free conn --
#
#	Whether the statement of a connection to the fault driver has no
#	cursor open, no parameter bound and no result column bound. Empties
#	the driver's control.

proc fixture::statement_free {conn} {
    fault::control
    $conn execdirect @state
    set free [expr {$sqlres(1,1) == 0 && $sqlres(1,2) == 0}]
    $conn execdirect @bound
    expr {$free && $sqlres(1,1) == 0}
}

# fixture::arm_trace script / fixture::disarm_trace --
#
#	Scripts that run inside a call: the result array is unset before each
#	result, so an unset trace of ::sqlres arms a write trace on the new
#	array that runs script, with a (the array), k (the key) and op, for
#	every element written. disarm_trace removes the traces and the array.

proc fixture::arm_trace {script} {
    trace add variable ::sqlres unset [list apply {{script args} {
        trace add variable ::sqlres write [list apply [list {a k op} $script]]
    }} $script]
}
proc fixture::disarm_trace {} {
    foreach t [trace info variable ::sqlres] {
        trace remove variable ::sqlres {*}$t
    }
    unset -nocomplain ::sqlres
}

# fixture::counted script --
#
#	Runs script in the caller's scope and returns how the extension's
#	delivery counters (pelmara::counters) moved meanwhile, as a dictionary
#	of the differences.

proc fixture::counted {script} {
    set before [pelmara::counters]
    uplevel 1 $script
    set after [pelmara::counters]
    dict map {name count} $after {expr {$count - [dict get $before $name]}}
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
#	and for the driver manager iODBC (iodbc), the cases in which it does
#	otherwise than a test's default, and what it does instead. A case is
#	a test's name, or a short name for a difference that several tests
#	meet. Tests ask fixture::expected; the entries are made with
#	fixture::differ below, each with a comment that says why.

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
#	differences; else the entry of the driver manager (iodbc; the
#	defaults are unixODBC's) for the case and the back end, written
#	"case backend", or for the case alone; else the default. With an
#	empty backend, only the driver manager's entry for the case is
#	looked for.

proc fixture::expected {backend case default} {
    variable differences
    variable manager
    foreach {key entry} [list $backend $case $manager "$case $backend" $manager $case] {
        if {[dict exists $differences $key $entry]} {
            return [dict get $differences $key $entry]
        }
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
# SQLite keeps a number in a decimal column as a 64-bit integer or a double:
# 30 digits do not survive, though they reach it exactly.
fixture::differ lite values-2.2 {{1.23456789012346e+19 9007199254740993} {-1.0e-10 -9223372036854775808}}
# PostgreSQL's binary type is bytea, for short values and long.
fixture::differ pg {binary type} bytea
fixture::differ pg {short binary type} bytea
# The driver sends a prepared statement's text to the server at its first
# run: a syntax error comes then, with the server's SQLSTATE, but the
# driver's own line of the message says "Error while preparing
# parameters" where execdirect's says "Error while executing the query".
fixture::differ pg statement-2.5 {42601 execute 42601 0}

# MariaDB, through Connector/ODBC.

# MariaDB's text holds 65,535 bytes; longtext holds 4 GB.
fixture::differ maria {long text type} longtext
# MariaDB's blob holds 65,535 bytes; longblob holds 4 GB. Its short binary
# type is varbinary.
fixture::differ maria {binary type} longblob
fixture::differ maria {short binary type} varbinary(300)
# A statement with parameters is prepared on the server at SQLPrepare: its
# syntax error comes from prepare, with execdirect's message and SQLSTATE.
fixture::differ maria statement-2.5 {37000 prepare 37000 1 {}}
# MariaDB's SQL casts to datetime; timestamp is a column type only.
fixture::differ maria {timestamp type} datetime
# MariaDB's timestamp column is a moment in the session's time zone, within
# 1970-2038: its column of dates and times is datetime(6).
fixture::differ maria {timestamp(6) type} datetime(6)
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
# MariaDB's names hold characters up to U+FFFF only (utf8mb3), and its
# SQL quotes them in backquotes.
fixture::differ maria {name character} [encoding convertfrom utf-8 [binary decode hex e6bca2]]
fixture::differ maria {name quote} `
# The driver reads a whole result from the server before SQLExecDirect
# returns (with its option NO_CACHE, OPTIONS=1048576, too): a session
# ended while the rows are delivered leaves the delivery whole; the next
# call fails.
fixture::differ maria reliability-3.2 {0 1 all 1 0 42}
fixture::differ maria reliability-3.4 {0 1 all 1 0 {} 42}

# iODBC, the driver manager (when the build uses it: cmake -DPELMARA_ODBC=iodbc).
# Its own messages begin [iODBC][Driver Manager]; it hands ODBC 3 states
# to an ODBC 2 application unmapped (42000, HY009, HY000 stay so).

fixture::differ iodbc {unknown data source} \
    {[iODBC][Driver Manager]Data source name not found and no default driver specified. Driver could not be loaded}
# A driver library that cannot be loaded: IM003, not unixODBC's 01000.
fixture::differ iodbc {driver not loaded} IM003
fixture::differ iodbc {null text} {HY009 {[iODBC][Driver Manager]Invalid argument value}}
fixture::differ iodbc {state 42000} 42000
# It copies the trace file name whole into any buffer, so no read of it is
# bounded: the extension refuses names that its buffer cannot hold.
fixture::differ iodbc options-4.2 [concat {here 8191 1} \
    {*}[lmap {w n} {here 8192 here 8193 here 20000 other 9000 other 20000} {
        list $w $n {trace file name too long: iODBC takes at most 8191 bytes}}] {other 12 1}]
# It refuses to bind parameter numbers as high as 32767 (S1093), where
# unixODBC and the driver take them.
fixture::differ iodbc hostile-3.2 {1 {[iODBC][Driver Manager]Invalid parameter number}}
# It lists data sources sorted by name, not in file order.
fixture::differ iodbc listing-2.3 [list {next Bare} [list [string repeat n 32] First]]
# Of several diagnostic records the first queued is handed out first (here
# a warning), unmapped.
fixture::differ iodbc connect-3.1 {alpha 01S02}
# After SQLExecDirect and SQLExecute, iODBC calls the driver's
# SQLNumResultCols itself: the extension's own call is the second. When
# iODBC's own call fails, it keeps the failure to itself, and refuses the
# fetch that follows.
fixture::differ iodbc {own SQLNumResultCols} 2
fixture::differ iodbc {SQLNumResultCols after SQLExecDirect} {1 {[iODBC][Driver Manager]Invalid cursor state} 24000}
fixture::differ iodbc {SQLNumResultCols after SQLExecute} {1 {[iODBC][Driver Manager]Invalid cursor state} 24000}
# iODBC passes columnprivileges to the drivers, which answer it (SQLite's
# with a result of seven columns); unixODBC refuses it with IM001.
fixture::differ iodbc {catalog-3.2 lite} {0 {0 7} NONE 0 {2 6} {a b}}
fixture::differ iodbc {catalog-3.2 pg} {0 {12 8} NONE 0 {2 6} {a b}}
# getfunctions: iODBC's flags do not include its own SQLDataSources (57) and
# SQLDrivers (71), nor the identifier 73 that unixODBC adds.
fixture::differ iodbc info-3.1 {0 1}
fixture::differ iodbc info-4.9 {1 {} {0 0 0 0 0} 1}
# Drivers are listed from the section [ODBC Drivers], sorted by name, each
# with its value there (Installed) as its only attribute.
fixture::differ iodbc listing-1.1 {{Bare {Installed}} {First {Installed}} {{My {odd} driver} {Installed}}}
fixture::differ iodbc listing-1.4 {{Bare First {My {odd} driver}} {{Later {Installed}}}}
fixture::differ iodbc listing-1.5 {After 0 {Long {Installed}}}
# Tracing reads off, to the default file /tmp/odbc.log.
fixture::differ iodbc {options-2.1 pg} \
    {{{-accessmode readwrite} {-autocommit on} {-currentqualifier pelmara} {-opttrace off} {-opttracefile /tmp/odbc.log}} 5 {2 2 2 2 2}}
