# run.tcl --
#
#	Runs the benchmark cases and writes the table. Called by run.sh once
#	everything is built; it can be called again by hand:
#
#	tclsh bench/run.tcl -build DIR ?option value ...?
#	    -rows N      rows of the bulk table (1000000)
#	    -small N     small statements per run (100000)
#	    -inserts N   inserts per run (100000)
#	    -pginserts N inserts per run on PostgreSQL (20000: each is a round
#	                 trip to the server, some 60 µs)
#	    -streamrows N rows of the table the streaming groups loop over
#	                 (5000000)
#	    -manyrows N  rows of one executemany (100000)
#	    -runs N      measured runs of each case, after one warm-up run (5)
#	    -pgrows N    rows of the bulk table on PostgreSQL (200000)
#	    -only LIST   groups to run: bulk, bulk-step, bulk-utf8, bulk-pg,
#	                 small, insert, insert-pg, stream, stream-pg,
#	                 many, many-pg, many-pgw, instructions (all)
#	    -data DIR    where the SQLite files go (DIR/bench-data of the build)
#	    -out FILE    the table, in Markdown (bench-results.md of the build)
#	    -smoke       every case once, no warm-up, small counts
#	    -tclsh PATH  the tclsh that runs the extension's cases and the
#	                 Tcl peers (tclsh); run.sh gives the one of the Tcl
#	                 the build is for. The data is made by the tclsh that
#	                 runs this script, with Tcl 8.6's SQLite binding.
#	    -baseline REV -baseline-build DIR
#	                 also run the extension's cases with the library built
#	                 from revision REV in DIR (run.sh makes it), each run
#	                 beside the same case of this build, in the same rounds
#
#	A peer whose package that tclsh cannot load (TDBC's ODBC driver and
#	Tcl's SQLite binding have no Debian package for Tcl 9) is skipped,
#	with a note in its row of the table.
#
#	bulk-pg, insert-pg, stream-pg, many-pg and many-pgw run on the PostgreSQL server that
#	PELMARA_PG_PORT and PELMARA_PG_SOCKET name (run.sh starts one); without
#	them those groups are skipped with a note (PELMARA_BENCH_NO_PG says
#	why).
#
#	Every figure is of a whole process: the wall time of the process
#	(read with Tcl's clock around it) and its peak resident memory (from
#	/usr/bin/time -v). A case's figure is the median of its runs. The runs
#	go round the cases, one run of every case per round, so that a slow
#	moment of the machine touches all of them alike; a ratio is the median
#	of the per-round ratios of the two cases.

set here [file dirname [file normalize [info script]]]
set top [file dirname $here]

array set opt {
    -build "" -rows 1000000 -pgrows 200000 -small 100000 -inserts 100000 -pginserts 20000 -runs 5
    -streamrows 5000000 -manyrows 100000
    -only {bulk bulk-step bulk-utf8 bulk-pg small insert insert-pg stream stream-pg many many-pg
           many-pgw instructions}
    -data "" -out "" -smoke 0
    -baseline "" -baseline-build "" -tclsh tclsh
}
for {set i 0} {$i < [llength $argv]} {incr i} {
    set word [lindex $argv $i]
    if {$word eq "-smoke"} {
        set opt(-smoke) 1
    } elseif {[info exists opt($word)] && $i + 1 < [llength $argv]} {
        set opt($word) [lindex $argv [incr i]]
    } else {
        puts stderr "run.tcl: unknown option or missing value: $word"
        exit 2
    }
}
if {$opt(-build) eq ""} {
    set opt(-build) [file join $top build-bench]
}
set warmups 1
if {$opt(-smoke)} {
    set opt(-rows) 2000
    set opt(-pgrows) 2000
    set opt(-small) 2000
    set opt(-inserts) 2000
    set opt(-pginserts) 2000
    set opt(-streamrows) 4000
    set opt(-manyrows) 2000
    set opt(-runs) 1
    set warmups 0
}
if {$opt(-data) eq ""} {
    set opt(-data) [file join $opt(-build) bench-data]
}
if {$opt(-out) eq ""} {
    set opt(-out) [file join $opt(-build) bench-results.md]
}
file mkdir $opt(-data)

set floors [file join $opt(-build) bench-floors]
set cases [file join $here cases]
# The shell of every Tcl case, and the one that makes the data: this one,
# which has the SQLite binding of Tcl 8.6.
set tclsh $opt(-tclsh)
set data_tclsh [info nameofexecutable]
if {[catch {exec $tclsh << {puts "[info patchlevel] [info tclversion]"}} tcl_of_cases]} {
    puts stderr "run.tcl: $tclsh does not run: $tcl_of_cases"
    exit 1
}
lassign $tcl_of_cases cases_patchlevel cases_version
set lib_name [expr {$cases_version >= 9 ? "tcl[expr {int($cases_version)}]pelmara.so" : "pelmara.so"}]
set python /usr/bin/python3
# The full path of an installed ODBC driver library, or "".
proc find_driver {name} {
    foreach dir [list /usr/lib/x86_64-linux-gnu/odbc {*}[glob -nocomplain /usr/lib/*/odbc] /usr/lib/odbc] {
        if {[file exists [file join $dir $name]]} {
            return [file join $dir $name]
        }
    }
    return ""
}
set driver [find_driver libsqlite3odbc.so]
if {$driver eq ""} {
    puts stderr "run.tcl: SQLite's ODBC driver (libsqlite3odbc.so) is not installed"
    exit 1
}
set env(TCLLIBPATH) [list $opt(-build)]
set baseline_rev $opt(-baseline)
if {$baseline_rev ne "" && ![file exists [file join $opt(-baseline-build) pelmara $lib_name]]} {
    puts stderr "run.tcl: no library of $baseline_rev under $opt(-baseline-build) (run.sh builds it)"
    exit 1
}

# The data: the bulk table and its non-ASCII twin, made once per row count
# and kept; the insert file, made empty again before every insert run.
proc bulk_file {kind rows} {
    global opt cases
    set name [expr {$kind eq "rows" ? "t-$rows.db" : "t-utf8-$rows.db"}]
    set file [file join $opt(-data) $name]
    if {![file exists $file]} {
        puts "making $file"
        exec $::data_tclsh [file join $cases make_data.tcl] $kind $file.new $rows >@ stdout 2>@ stderr
        file rename -force $file.new $file
    }
    return $file
}
set bulkdb [bulk_file rows $opt(-rows)]
set utf8db [bulk_file rows-utf8 $opt(-rows)]
if {"stream" in $opt(-only) || "stream-pg" in $opt(-only)} {
    set streamdb [bulk_file rows $opt(-streamrows)]
}
# On tmpfs when there is one: the commit's sync to disk is not what is
# measured, and on a shared disk it is the noisiest part of an insert run.
if {[file isdirectory /dev/shm] && [file writable /dev/shm]} {
    set insdb /dev/shm/pelmara-bench-[pid]-ins.db
} else {
    set insdb [file join $opt(-data) ins.db]
}
proc fresh_inserts {} {
    global cases insdb data_tclsh
    exec $data_tclsh [file join $cases make_data.tcl] inserts $insdb
}

set plain "DRIVER=$driver;Database=$bulkdb"
set step "$plain;StepAPI=1"
set utf8 "DRIVER=$driver;Database=$utf8db"
set inserts "DRIVER=$driver;Database=$insdb"
if {[info exists streamdb]} {
    set stream "DRIVER=$driver;Database=$streamdb;StepAPI=1"
}

# PostgreSQL: the server run.sh started (or the caller named), loaded with
# the rows of the SQLite table of -pgrows rows, through psql beside the
# extension. Runs psql as the server's owner when root, as the tests do.
proc psql {args} {
    set cmd [list env -u LD_PRELOAD PGOPTIONS=--client-min-messages=warning psql -X -q -t -A \
                 -h $::env(PELMARA_PG_SOCKET) -p $::env(PELMARA_PG_PORT) -U pelmara -d pelmara {*}$args]
    if {[exec id -u] == 0} {
        set cmd [list runuser -u postgres -- {*}$cmd]
    }
    return [exec {*}$cmd]
}
# The rows of the SQLite table of count rows into the PostgreSQL table
# table, through COPY from a text made once per count and kept.
proc pg_load {table count} {
    global opt cases data_tclsh env
    set source [bulk_file rows $count]
    set copy [file join $opt(-data) t-$count.copy]
    if {![file exists $copy]} {
        exec $data_tclsh [file join $cases make_data.tcl] copy $source $copy.new
        file rename -force $copy.new $copy
    }
    psql -c "drop table if exists $table" \
        -c "create table ${table}(id integer primary key, name text, amount double precision,
                                note text, created timestamp)"
    exec {*}[expr {[exec id -u] == 0 ? {runuser -u postgres --} : {}}] \
        env -u LD_PRELOAD psql -X -q -h $env(PELMARA_PG_SOCKET) -p $env(PELMARA_PG_PORT) \
        -U pelmara -d pelmara -c "copy $table from stdin" < $copy
    psql -c "vacuum analyze $table"
    set loaded [psql -c "select count(*) from $table"]
    if {$loaded != $count} {
        puts stderr "run.tcl: PostgreSQL's $table has $loaded rows, not $count"
        exit 1
    }
}
# The insert table on PostgreSQL, made afresh before every insert run.
proc fresh_pg_inserts {} {
    psql -c {drop table if exists ins} \
        -c {create table ins(id integer, name text, amount double precision)}
}
set pg_groups {bulk-pg insert-pg stream-pg many-pg many-pgw}
set pg_note ""
if {[llength [lmap g $pg_groups {expr {$g in $opt(-only) ? $g : [continue]}}]]} {
    set pg_driver [find_driver psqlodbca.so]
    if {$pg_driver eq ""} {
        set pg_note "PostgreSQL's ODBC driver (psqlodbca.so) is not installed"
    } elseif {![info exists env(PELMARA_PG_PORT)] || ![info exists env(PELMARA_PG_SOCKET)]} {
        set pg_note [expr {[info exists env(PELMARA_BENCH_NO_PG)] ? $env(PELMARA_BENCH_NO_PG) : "no server"}]
    }
    if {$pg_note ne ""} {
        if {[info exists env(CI)] && $env(CI) eq "true"} {
            puts stderr "run.tcl: PostgreSQL: $pg_note"
            exit 1
        }
        puts "PostgreSQL rows skipped: $pg_note"
        set opt(-only) [lmap g $opt(-only) {expr {$g in $pg_groups ? [continue] : $g}}]
    } else {
        if {"bulk-pg" in $opt(-only) || "stream-pg" in $opt(-only)} {
            pg_load t $opt(-pgrows)
        }
        if {"stream-pg" in $opt(-only)} {
            pg_load tstream $opt(-streamrows)
        }
        set pg "DRIVER=$pg_driver;Server=127.0.0.1;Port=$env(PELMARA_PG_PORT);Database=pelmara;UID=pelmara"
        # The streaming group reads through a server-side cursor, a
        # block of rows at a time (psqlodbc's default block is 100 rows).
        set pg_fetch 10000
        set pgstream "$pg;UseDeclareFetch=1;Fetch=$pg_fetch"
        # The Unicode driver, for pyodbc's fast_executemany, which the
        # ANSI one refuses.
        set pgw_driver [find_driver psqlodbcw.so]
        if {$pgw_driver ne ""} {
            set pgw "DRIVER=$pgw_driver;Server=127.0.0.1;Port=$env(PELMARA_PG_PORT);Database=pelmara;UID=pelmara"
        }
    }
}

# The cases: group, name, the output that a correct run prints, command, a
# step to run before each run (outside the measurement), and for a case of
# the baseline library the name of this build's case it is the twin of.
# The floors are the first cases of their groups; see the table below.
set all {}
proc case {group name expect command {before ""} {twin ""}} {
    lappend ::all [list $group $name $expect $command $before $twin]
}
# A peer that cannot run under this Tcl: a case that is never measured,
# whose row of the table says why.
proc skipped_case {groups name note} {
    foreach group $groups {
        lappend ::all [list $group $name "" "" "" ""]
        set ::skipped($group,$name) $note
    }
}
# Why a Tcl peer cannot run here ("" when it can): its package does not
# load into the cases' tclsh.
proc missing_peer {package what} {
    if {[catch {exec $::tclsh << "package require $package"}]} {
        return "skipped: no $what for Tcl $::cases_version"
    }
    return ""
}
set tdbc_note [missing_peer tdbc::odbc "TDBC ODBC driver"]
# tdbc::pelmara needs TDBC itself; it runs the same TDBC script
# (cases/tdbc.tcl) with this build's library.
set tdbc_pelmara_note [missing_peer tdbc TDBC]
proc tdbc_pelmara {args} {
    list env PELMARA_TDBC_DRIVER=pelmara TCLLIBPATH=[list $::opt(-build)] $::tclsh $::cases/tdbc.tcl {*}$args
}
set sqlite_note [missing_peer sqlite3 "SQLite binding"]
# The modes of cases/pelmara.tcl that use prepared statements or results
# as values, and whether the baseline's library has those (a revision from
# before them runs only the other cases).
set value_modes {small-execute small-rows insert-prepared rows foreach idle}
set baseline_values 0
if {$baseline_rev ne ""} {
    set baseline_values [expr {![catch {
        exec env TCLLIBPATH=[list $opt(-baseline-build)] $tclsh << \
            "package require pelmara; odbc_connect db [list $plain]; db rows {select 1}"
    }]}]
}
# An extension case: tclsh with this build's library, and with -baseline,
# the same with the baseline's, right after it (each of the pair goes first
# in every other round).
proc pelmara_case {group name expect script args} {
    set command [list env TCLLIBPATH=[list $::opt(-build)] $::tclsh {*}$script]
    case $group $name $expect $command {*}[lrange $args 0 0]
    if {$::baseline_rev ne "" && ($::baseline_values || [lindex $script 1] ni $::value_modes)} {
        set command [list env TCLLIBPATH=[list $::opt(-baseline-build)] $::tclsh {*}$script]
        case $group "$name (baseline $::baseline_rev)" $expect $command [lindex $args 0] $name
    }
}
set n $opt(-rows)
set bulk_sql {select * from t}
# The two connection strings of one bulk case run one after the other, so
# that their comparison is of neighbouring runs too.
proc bulk_case {name expect command {groups {bulk bulk-step}}} {
    foreach group $groups {
        set connstr [dict get {bulk plain bulk-step step bulk-utf8 utf8 bulk-pg pg} $group]
        set connstr [set ::$connstr]
        set rows [expr {$group eq "bulk-pg" ? $::opt(-pgrows) : $::n}]
        set map [list @CONNSTR@ $connstr @ROWS@ $rows]
        if {[string match pelmara* $name]} {
            pelmara_case $group $name [string map $map $expect] [string map $map $command]
        } else {
            case $group $name [string map $map $expect] [string map $map $command]
        }
    }
}
set bulk_groups [list bulk bulk-step bulk-utf8 {*}[expr {[info exists pg] ? "bulk-pg" : ""}]]
set peer_groups [list bulk bulk-step {*}[expr {[info exists pg] ? "bulk-pg" : ""}]]
bulk_case "ODBC floor (C)" "@ROWS@ 5" [list $floors/odbc_floor @CONNSTR@ $bulk_sql] $peer_groups
bulk_case "design floor (C, Tcl_SetVar2)" "@ROWS@ 5 1" [list $floors/design_floor @CONNSTR@ $bulk_sql] $bulk_groups
bulk_case "pelmara execdirect into sqlres" "@ROWS@ 5 1" [list $cases/pelmara.tcl bulk @CONNSTR@] $bulk_groups
bulk_case "pelmara execdirect into sqlres, in a procedure" "@ROWS@ 5 1" \
    [list $cases/pelmara.tcl bulkproc @CONNSTR@] $peer_groups
bulk_case "pelmara db rows" "@ROWS@ 5" [list $cases/pelmara.tcl rows @CONNSTR@] $peer_groups
bulk_case "pelmara db foreach, body incr n" "@ROWS@ 5" [list $cases/pelmara.tcl foreach @CONNSTR@] $peer_groups
if {$tdbc_note eq ""} {
    bulk_case "TDBC foreach into an array" "@ROWS@ 5 1" [list $tclsh $cases/tdbc.tcl foreach @CONNSTR@] $peer_groups
    bulk_case "TDBC allrows -as lists" "@ROWS@ 5" [list $tclsh $cases/tdbc.tcl allrows @CONNSTR@] $peer_groups
    bulk_case "TDBC foreach -as lists, body incr n" "@ROWS@ 5" \
        [list $tclsh $cases/tdbc.tcl foreach-lists @CONNSTR@] $peer_groups
    bulk_case "TDBC foreach -as dicts, body incr n" "@ROWS@ 5" \
        [list $tclsh $cases/tdbc.tcl foreach-dicts @CONNSTR@] $peer_groups
} else {
    skipped_case $peer_groups "TDBC foreach into an array" $tdbc_note
    skipped_case $peer_groups "TDBC allrows -as lists" $tdbc_note
    skipped_case $peer_groups "TDBC foreach -as lists, body incr n" $tdbc_note
    skipped_case $peer_groups "TDBC foreach -as dicts, body incr n" $tdbc_note
}
if {$tdbc_pelmara_note eq ""} {
    bulk_case "tdbc::pelmara foreach into an array" "@ROWS@ 5 1" [tdbc_pelmara foreach @CONNSTR@] $peer_groups
    bulk_case "tdbc::pelmara allrows -as lists" "@ROWS@ 5" [tdbc_pelmara allrows @CONNSTR@] $peer_groups
    bulk_case "tdbc::pelmara foreach -as lists, body incr n" "@ROWS@ 5" \
        [tdbc_pelmara foreach-lists @CONNSTR@] $peer_groups
    bulk_case "tdbc::pelmara foreach -as dicts, body incr n" "@ROWS@ 5" \
        [tdbc_pelmara foreach-dicts @CONNSTR@] $peer_groups
} else {
    foreach name {"foreach into an array" "allrows -as lists" "foreach -as lists, body incr n"
                  "foreach -as dicts, body incr n"} {
        skipped_case $peer_groups "tdbc::pelmara $name" $tdbc_pelmara_note
    }
}
bulk_case "pyodbc fetchall" "@ROWS@ 5" [list $python $cases/pyodbc_bench.py fetchall @CONNSTR@] $peer_groups
if {$sqlite_note eq ""} {
    case bulk "Tcl's SQLite binding into an array" "$n 5 1" [list $tclsh $cases/sqlite_tcl.tcl $bulkdb]
} else {
    skipped_case bulk "Tcl's SQLite binding into an array" $sqlite_note
}
# A case that repeats a call COUNT times also runs with a count of 0 right
# after, in the group GROUP/0: the difference of the two is the time of
# the calls alone, without start-up, connection and end of the process.
proc counted_case {group name count expect command {before ""}} {
    case $group $name $expect [string map [list @COUNT@ $count] $command] $before
    case $group/0 $name 0 [string map [list @COUNT@ 0] $command] $before
}
proc counted_pelmara_case {group name count expect script {before ""}} {
    pelmara_case $group $name $expect [string map [list @COUNT@ $count] $script] $before
    pelmara_case $group/0 $name 0 [string map [list @COUNT@ 0] $script] $before
}
set k $opt(-small)
set sum [expr {$k * ($k + 1) / 2}]
counted_case small "small-statement floor (C)" $k $sum [list $floors/small_floor $plain @COUNT@]
counted_pelmara_case small "pelmara execdirect {select ?} \$i" $k $sum \
    [list $cases/pelmara.tcl small $plain @COUNT@]
counted_pelmara_case small "pelmara prepared: sel execute \$i" $k $sum \
    [list $cases/pelmara.tcl small-execute $plain @COUNT@]
counted_pelmara_case small "pelmara prepared: sel rows \$i" $k $sum \
    [list $cases/pelmara.tcl small-rows $plain @COUNT@]
if {$tdbc_note eq ""} {
    counted_case small "TDBC prepared statement" $k $sum [list $tclsh $cases/tdbc.tcl prepared $plain @COUNT@]
    counted_case small "TDBC db allrows (unprepared)" $k $sum \
        [list $tclsh $cases/tdbc.tcl unprepared $plain @COUNT@]
} else {
    skipped_case small "TDBC prepared statement" $tdbc_note
    skipped_case small "TDBC db allrows (unprepared)" $tdbc_note
}
if {$tdbc_pelmara_note eq ""} {
    counted_case small "tdbc::pelmara prepared statement" $k $sum [tdbc_pelmara prepared $plain @COUNT@]
    counted_case small "tdbc::pelmara db allrows (unprepared)" $k $sum [tdbc_pelmara unprepared $plain @COUNT@]
} else {
    skipped_case small "tdbc::pelmara prepared statement" $tdbc_pelmara_note
    skipped_case small "tdbc::pelmara db allrows (unprepared)" $tdbc_pelmara_note
}
counted_case small "pyodbc execute + fetchall" $k $sum \
    [list $python $cases/pyodbc_bench.py small $plain @COUNT@]
set m $opt(-inserts)
counted_case insert "insert floor (C)" $m $m [list $floors/insert_floor $inserts @COUNT@] fresh_inserts
counted_pelmara_case insert "pelmara execdirect, -autocommit 0" $m $m \
    [list $cases/pelmara.tcl insert $inserts @COUNT@] fresh_inserts
counted_pelmara_case insert "pelmara prepared: ins execute, -autocommit 0" $m $m \
    [list $cases/pelmara.tcl insert-prepared $inserts @COUNT@] fresh_inserts
if {$tdbc_note eq ""} {
    counted_case insert "TDBC prepared, in a transaction" $m $m \
        [list $tclsh $cases/tdbc.tcl insert $inserts @COUNT@] fresh_inserts
} else {
    skipped_case insert "TDBC prepared, in a transaction" $tdbc_note
}
if {$tdbc_pelmara_note eq ""} {
    counted_case insert "tdbc::pelmara prepared, in a transaction" $m $m \
        [tdbc_pelmara insert $inserts @COUNT@] fresh_inserts
} else {
    skipped_case insert "tdbc::pelmara prepared, in a transaction" $tdbc_pelmara_note
}
counted_case insert "pyodbc executemany" $m $m \
    [list $python $cases/pyodbc_bench.py insert $inserts @COUNT@] fresh_inserts
set count(small) $k
set count(insert) $m
# The inserts on PostgreSQL: the same cases, on the server.
set mp $opt(-pginserts)
set count(insert-pg) $mp
if {[info exists pg]} {
    counted_case insert-pg "insert floor (C)" $mp $mp [list $floors/insert_floor $pg @COUNT@] fresh_pg_inserts
    counted_pelmara_case insert-pg "pelmara execdirect, -autocommit 0" $mp $mp \
        [list $cases/pelmara.tcl insert $pg @COUNT@] fresh_pg_inserts
    counted_pelmara_case insert-pg "pelmara prepared: ins execute, -autocommit 0" $mp $mp \
        [list $cases/pelmara.tcl insert-prepared $pg @COUNT@] fresh_pg_inserts
    counted_case insert-pg "pyodbc executemany" $mp $mp \
        [list $python $cases/pyodbc_bench.py insert $pg @COUNT@] fresh_pg_inserts
}
# Many rows in one call: executemany against the prepared loop and
# pyodbc's executemany and fast_executemany (parameter arrays), on
# SQLite, PostgreSQL's ANSI driver and its Unicode driver.
set mm $opt(-manyrows)
foreach {group connstr fresh fast_note} [list \
        many $inserts fresh_inserts "crashes inside SQLite's driver (SQLExecute)" \
        many-pg [expr {[info exists pg] ? $pg : ""}] fresh_pg_inserts \
            "refused by psqlodbca: HYC00, its wide C type" \
        many-pgw [expr {[info exists pgw] ? $pgw : ""}] fresh_pg_inserts ""] {
    if {$connstr eq ""} {
        continue
    }
    set count($group) $mm
    counted_pelmara_case $group "pelmara prepared: ins execute loop, -autocommit 0" $mm $mm \
        [list $cases/pelmara.tcl insert-prepared $connstr @COUNT@] $fresh
    counted_pelmara_case $group "pelmara ins executemany, -autocommit 0" $mm $mm \
        [list $cases/pelmara.tcl insert-many $connstr @COUNT@] $fresh
    if {$fast_note eq ""} {
        counted_case $group "pyodbc fast_executemany" $mm $mm \
            [list $python $cases/pyodbc_bench.py insert-fast $connstr @COUNT@] $fresh
    } else {
        skipped_case $group "pyodbc fast_executemany" $fast_note
    }
    counted_case $group "pyodbc executemany" $mm $mm \
        [list $python $cases/pyodbc_bench.py insert $connstr @COUNT@] $fresh
}
# Streaming: db foreach over the rows of the long table, against the same
# process connected and idle (its memory) and db rows of the bulk table
# through the same connection string (its time per row).
set ns $opt(-streamrows)
set idlecase "pelmara connected, idle (db rows {select 1})"
if {[info exists stream]} {
    pelmara_case stream $idlecase 1 [list $cases/pelmara.tcl idle $stream]
    pelmara_case stream "pelmara db foreach, body incr n" "$ns 5" [list $cases/pelmara.tcl foreach $stream]
    pelmara_case stream "pelmara db rows of the bulk table" "$n 5" [list $cases/pelmara.tcl rows $step]
    set streamsize(stream) $ns
    set streamrows(stream) $n
}
if {[info exists pgstream]} {
    pelmara_case stream-pg $idlecase 1 [list $cases/pelmara.tcl idle $pgstream]
    pelmara_case stream-pg "pelmara db foreach, body incr n" "$ns 5" \
        [list $cases/pelmara.tcl foreach $pgstream tstream]
    pelmara_case stream-pg "pelmara db rows of the bulk table" "$opt(-pgrows) 5" \
        [list $cases/pelmara.tcl rows $pgstream t]
    set streamsize(stream-pg) $ns
    set streamrows(stream-pg) $opt(-pgrows)
}

set selected {}
foreach c $all {
    if {[lindex [split [lindex $c 0] /] 0] in $opt(-only)} {
        lappend selected $c
    }
}

# One run of one case: {seconds kilobytes} or an error.
# checked_output text expect --
#
#	Fails unless a case printed what it must print (surrounding white
#	space aside).

proc checked_output {text expect} {
    if {[string trim $text] ne $expect} {
        error "printed \"[string range [string trim $text] 0 200]\", expected \"$expect\""
    }
}

proc read_file {file} {
    set f [open $file]
    set text [read $f]
    close $f
    return $text
}

proc measure {command expect before} {
    if {$before ne ""} {
        {*}$before
    }
    set report [file join $::opt(-data) time.txt]
    set start [clock microseconds]
    set failed [catch {exec /usr/bin/time -v -o $report {*}$command 2>@ stderr} out]
    set seconds [expr {([clock microseconds] - $start) / 1e6}]
    if {$failed} {
        error "failed: $out"
    }
    checked_output $out $expect
    set text [read_file $report]
    if {![regexp {Maximum resident set size \(kbytes\): (\d+)} $text -> kb]} {
        error "no peak memory in the report of /usr/bin/time"
    }
    return [list $seconds $kb]
}

proc median {values} {
    set s [lsort -real $values]
    set n [llength $s]
    if {$n == 0} {
        return ""
    }
    if {$n % 2} {
        return [lindex $s [expr {$n / 2}]]
    }
    return [expr {([lindex $s [expr {$n / 2 - 1}]] + [lindex $s [expr {$n / 2}]]) / 2.0}]
}

set failures 0
set rounds [expr {$warmups + $opt(-runs)}]
for {set round 0} {$round < $rounds} {incr round} {
    set label [expr {$round < $warmups ? "warm-up" : "run [expr {$round - $warmups + 1}]/$opt(-runs)"}]
    # A case and its baseline twin take turns at going first, so that
    # neither always runs in the other's wake.
    set order $selected
    if {$round % 2} {
        for {set i 0} {$i + 1 < [llength $order]} {incr i} {
            if {[lindex $order $i+1 5] eq [lindex $order $i 1] && [lindex $order $i 5] eq ""} {
                set order [lreplace $order $i $i+1 [lindex $order $i+1] [lindex $order $i]]
                incr i
            }
        }
    }
    foreach c $order {
        lassign $c group name expect command before
        if {[info exists broken($group,$name)] || [info exists skipped($group,$name)]} {
            continue
        }
        if {[catch {measure $command $expect $before} figures]} {
            puts stderr "$group / $name: $figures"
            set broken($group,$name) 1
            incr failures
            continue
        }
        puts [format "%-8s %-10s %-45s %8.3f s %8d KB" $label $group $name {*}$figures]
        if {$round >= $warmups} {
            lappend time($group,$name) [lindex $figures 0]
            lappend mem($group,$name) [lindex $figures 1]
            lappend trace($group,$name) $figures
        }
    }
}

# Instructions per call (callgrind), for the small statements and the
# inserts: each case runs once at two counts, and the difference of the
# two, divided by the difference of the counts, is the cost of one call
# without start-up, connection and exit. Counts of instructions do not
# depend on what else the machine does.
set instr_counts [expr {$opt(-smoke) ? {200 1200} : {2000 12000}}]
proc instructions {command expect before library} {
    global opt
    if {$before ne ""} {
        {*}$before
    }
    set out [file join $opt(-data) callgrind.out]
    set saved $::env(TCLLIBPATH)
    set ::env(TCLLIBPATH) [list $library]
    set log [file join $opt(-data) callgrind.log]
    set failed [catch {exec valgrind -q --tool=callgrind --callgrind-out-file=$out {*}$command 2> $log} text]
    set ::env(TCLLIBPATH) $saved
    if {$failed} {
        error "failed under callgrind: [string range $text 0 500]"
    }
    checked_output $text $expect
    set data [read_file $out]
    file delete $out $log
    if {![regexp -line {^summary: (\d+)} $data -> n]} {
        error "no summary in callgrind's output"
    }
    return $n
}
set instr_cases {}
if {"instructions" in $opt(-only)} {
    set libraries [list "" $opt(-build)]
    if {$baseline_rev ne ""} {
        lappend libraries " (baseline $baseline_rev)" $opt(-baseline-build)
    }
    lappend instr_cases small "small-statement floor (C)" [list $floors/small_floor $plain @COUNT@] "" $opt(-build)
    foreach {tag lib_dir} $libraries {
        lappend instr_cases small "pelmara execdirect {select ?} \$i$tag" \
            [list $tclsh $cases/pelmara.tcl small $plain @COUNT@] "" $lib_dir
    }
    foreach {tag lib_dir} [lrange $libraries 0 [expr {$baseline_values ? "end" : 1}]] {
        lappend instr_cases small "pelmara prepared: sel execute \$i$tag" \
            [list $tclsh $cases/pelmara.tcl small-execute $plain @COUNT@] "" $lib_dir
        lappend instr_cases small "pelmara prepared: sel rows \$i$tag" \
            [list $tclsh $cases/pelmara.tcl small-rows $plain @COUNT@] "" $lib_dir
    }
    lappend instr_cases insert "insert floor (C)" [list $floors/insert_floor $inserts @COUNT@] fresh_inserts $opt(-build)
    foreach {tag lib_dir} $libraries {
        lappend instr_cases insert "pelmara execdirect, -autocommit 0$tag" \
            [list $tclsh $cases/pelmara.tcl insert $inserts @COUNT@] fresh_inserts $lib_dir
    }
    foreach {tag lib_dir} [lrange $libraries 0 [expr {$baseline_values ? "end" : 1}]] {
        lappend instr_cases insert "pelmara prepared: ins execute, -autocommit 0$tag" \
            [list $tclsh $cases/pelmara.tcl insert-prepared $inserts @COUNT@] fresh_inserts $lib_dir
    }
    foreach {group name command before library} $instr_cases {
        set per {}
        foreach calls $instr_counts {
            set expect [expr {$group eq "small" ? $calls * ($calls + 1) / 2 : $calls}]
            if {[catch {instructions [string map [list @COUNT@ $calls] $command] $expect $before $library} n]} {
                puts stderr "instructions / $group / $name: $n"
                set broken(instructions,$name) 1
                incr failures
                break
            }
            lappend per $n
        }
        if {![info exists broken(instructions,$name)]} {
            lassign $per short long
            lassign $instr_counts a b
            set instr($group,$name) [expr {double($long - $short) / ($b - $a)}]
            puts [format "%-18s %-10s %-45s %10.0f instructions per call" instructions $group $name $instr($group,$name)]
        }
    }
}

# The time of the calls alone, per call, round by round: a run's time less
# that of its run with no calls, divided by the count.
foreach group {small insert insert-pg many many-pg many-pgw} {
    foreach c $selected {
        lassign $c g name
        if {$g ne $group || ![info exists time($group,$name)] || ![info exists time($group/0,$name)]} {
            continue
        }
        set percall($group,$name) [lmap full $time($group,$name) empty $time($group/0,$name) {
            expr {$full eq "" || $empty eq "" ? "" : ($full - $empty) / $count($group)}
        }]
    }
}
# The streaming groups, round by round: the time per row of a case, less
# the time of the idle process, and its memory above the idle one's.
foreach group {stream stream-pg} {
    set idle "$group,$idlecase"
    if {![info exists time($idle)]} {
        continue
    }
    foreach {name rows} [list "pelmara db foreach, body incr n" $streamsize($group) \
                             "pelmara db rows of the bulk table" $streamrows($group)] {
        set key "$group,$name"
        if {![info exists time($key)]} {
            continue
        }
        set perrow($key) [lmap full $time($key) empty $time($idle) {
            expr {$full eq "" || $empty eq "" ? "" : ($full - $empty) / $rows}
        }]
        set above($key) [lmap full $mem($key) empty $mem($idle) {
            expr {$full eq "" || $empty eq "" ? "" : ($full - $empty) * 1024 / 1e6}
        }]
    }
}

# The table. A group's ratios are to its first case, a floor.
foreach group {bulk bulk-step bulk-utf8 bulk-pg} {
    set floorcase($group) "design floor (C, Tcl_SetVar2)"
}
set floorcase(small) "small-statement floor (C)"
set floorcase(insert) "insert floor (C)"
set floorcase(insert-pg) "insert floor (C)"
foreach group {many many-pg many-pgw} {
    set floorcase($group) "pelmara prepared: ins execute loop, -autocommit 0"
}
set floorcase(stream) $idlecase
set floorcase(stream-pg) $idlecase
set heading(bulk) "Bulk fetch of $opt(-rows) rows × 5 columns (SQLite ODBC, default connection string)"
set heading(bulk-step) "Bulk fetch of $opt(-rows) rows × 5 columns (SQLite ODBC, StepAPI=1)"
set heading(bulk-utf8) "Bulk fetch of the non-ASCII twin, $opt(-rows) rows × 5 columns (SQLite ODBC, default connection string)"
set heading(bulk-pg) "Bulk fetch of $opt(-pgrows) rows × 5 columns (PostgreSQL, psqlodbca)"
set heading(small) "$opt(-small) small statements (select ? with one parameter)"
set heading(insert) "$opt(-inserts) inserts with three parameters in one transaction"
set heading(insert-pg) "$opt(-pginserts) inserts with three parameters in one transaction (PostgreSQL, psqlodbca)"
set heading(many) "executemany of $opt(-manyrows) rows with three parameters in one transaction (SQLite ODBC)"
set heading(many-pg) "executemany of $opt(-manyrows) rows with three parameters in one transaction (PostgreSQL, psqlodbca)"
set heading(many-pgw) "executemany of $opt(-manyrows) rows with three parameters in one transaction (PostgreSQL, psqlodbcw)"
set heading(stream) "Streaming: db foreach over $opt(-streamrows) rows × 5 columns (SQLite ODBC, StepAPI=1)"
set heading(stream-pg) "Streaming: db foreach over $opt(-streamrows) rows × 5 columns (PostgreSQL, psqlodbca, UseDeclareFetch=1, Fetch=[expr {[info exists pg_fetch] ? $pg_fetch : {}}])"

# The per-round ratios of a's figure to b's.
proc ratios {what a b} {
    upvar #0 $what figures
    if {![info exists figures($a)] || ![info exists figures($b)]} {
        return {}
    }
    set r {}
    foreach x $figures($a) y $figures($b) {
        if {$x ne "" && $y ne "" && $y > 0} {
            lappend r [expr {double($x) / $y}]
        }
    }
    return $r
}
# Their median.
proc ratio {what a b} {
    return [median [ratios $what $a $b]]
}

proc fmt {value format} {
    if {$value eq ""} {
        return "–"
    }
    return [format $format $value]
}

# The median of per-round ratios, then their smallest and largest, as two
# cells of a table.
proc median_and_spread {ratios format} {
    set r [lsort -real $ratios]
    return [list [fmt [median $r] $format] "[fmt [lindex $r 0] $format] – [fmt [lindex $r end] $format]"]
}

set lines {}
lappend lines "Machine: [exec uname -srm], [exec nproc] cores, [exec sh -c {grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'}]"
lappend lines "Tcl $cases_patchlevel ($tclsh), unixODBC [exec sh -c {dpkg-query -W -f='${Version}' unixodbc 2>/dev/null || echo ?}],\
SQLite ODBC [exec sh -c {dpkg-query -W -f='${Version}' libsqliteodbc 2>/dev/null || echo ?}],\
psqlodbc [exec sh -c {dpkg-query -W -f='${Version}' odbc-postgresql 2>/dev/null || echo ?}],\
TDBC ODBC [expr {$tdbc_note ne "" ? "none for Tcl $cases_version" : [exec sh -c {dpkg-query -W -f='${Version}' tcl8.6-tdbc-odbc 2>/dev/null || echo ?}]}],\
pyodbc [exec sh -c {dpkg-query -W -f='${Version}' python3-pyodbc 2>/dev/null || echo ?}]"
lappend lines "Medians of $opt(-runs) runs[expr {$warmups ? " after a warm-up" : ""}], [clock format [clock seconds] -format {%Y-%m-%d %H:%M UTC} -timezone :UTC].\
Time and memory of the whole process; ×: median of the per-round ratios to the group's first floor,\
spread: the smallest and largest of those ratios;\
per call: the time less that of the same process making no calls, divided by the count."
if {$baseline_rev ne ""} {
    lappend lines "Baseline: the extension's cases also ran with the library of $baseline_rev, in the same rounds."
}
if {$pg_note ne ""} {
    lappend lines "PostgreSQL rows skipped: $pg_note."
}
foreach group {bulk bulk-step bulk-utf8 bulk-pg small insert insert-pg many many-pg many-pgw} {
    if {$group ni $opt(-only)} {
        continue
    }
    set base "$group,$floorcase($group)"
    set counted [expr {$group in {small insert insert-pg many many-pg many-pgw}}]
    lappend lines "" "### $heading($group)" ""
    if {$counted} {
        lappend lines "| case | time (s) | × time | without calls (s) | per call (µs) | × per call | spread of × per call | peak memory (MiB) | × memory |"
        lappend lines "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
    } else {
        lappend lines "| case | time (s) | × time | spread of × time | peak memory (MiB) | × memory |"
        lappend lines "|---|---:|---:|---:|---:|---:|"
    }
    foreach c $selected {
        lassign $c g name
        if {$g ne $group} {
            continue
        }
        set key "$group,$name"
        if {[info exists skipped($key)]} {
            lappend lines "| $name | $skipped($key) | | | |"
            continue
        }
        if {[info exists broken($key)] || ($counted && [info exists broken($group/0,$name)])} {
            lappend lines "| $name | failed | | | |"
            continue
        }
        set t [median $time($key)]
        set kb [median $mem($key)]
        # The spread of a ratio: its smallest and largest over the rounds.
        if {$counted} {
            set figures [list [fmt $t %.3f] [fmt [ratio time $key $base] %.2f] \
                             [fmt [median $time($group/0,$name)] %.3f] \
                             [fmt [expr {[median $percall($key)] * 1e6}] %.2f] \
                             {*}[median_and_spread [ratios percall $key $base] %.2f]]
        } else {
            set figures [list [fmt $t %.3f] {*}[median_and_spread [ratios time $key $base] %.2f]]
        }
        lappend figures [fmt [expr {$kb / 1024.0}] %.1f] [fmt [ratio mem $key $base] %.2f]
        lappend lines "| $name | [join $figures { | }] |"
    }
}

# The streaming groups: time per row less the idle process's, against
# db rows of the bulk table through the same connection string; memory
# above the idle process's.
foreach group {stream stream-pg} {
    if {$group ni $opt(-only)} {
        continue
    }
    set idle "$group,$idlecase"
    set rows_key "$group,pelmara db rows of the bulk table"
    lappend lines "" "### $heading($group)" ""
    lappend lines "| case | rows | time (s) | per row, less idle (µs) | × per row of db rows | spread | peak memory (MiB) | above idle (MB) |"
    lappend lines "|---|---:|---:|---:|---:|---:|---:|---:|"
    foreach c $selected {
        lassign $c g name
        if {$g ne $group} {
            continue
        }
        set key "$group,$name"
        if {[info exists broken($key)]} {
            lappend lines "| $name | failed | | | | | | |"
            continue
        }
        set rows [dict get [list $idlecase 1 "pelmara db foreach, body incr n" $streamsize($group) \
                                "pelmara db rows of the bulk table" $streamrows($group)] \
                      [string map [list " (baseline $baseline_rev)" ""] $name]]
        set cells [list $name $rows [fmt [median $time($key)] %.3f]]
        if {[info exists perrow($key)]} {
            lappend cells [fmt [expr {[median $perrow($key)] * 1e6}] %.3f] \
                {*}[median_and_spread [ratios perrow $key $rows_key] %.2f] \
                [fmt [expr {[median $mem($key)] / 1024.0}] %.1f] [fmt [median $above($key)] %.1f]
        } else {
            lappend cells – – – [fmt [expr {[median $mem($key)] / 1024.0}] %.1f] –
        }
        lappend lines "| [join $cells { | }] |"
    }
}

# Instructions per call, against the floor of the same work.
if {"instructions" in $opt(-only)} {
    lappend lines "" "### Instructions per call (callgrind, [lindex $instr_counts 1] less [lindex $instr_counts 0] calls)" ""
    lappend lines "| case | instructions per call | × floor | × execdirect |" "|---|---:|---:|---:|"
    foreach {group name command before library} $instr_cases {
        set floor [expr {$group eq "small" ? "small-statement floor (C)" : "insert floor (C)"}]
        set direct [expr {$group eq "small" ? "pelmara execdirect {select ?} \$i" : "pelmara execdirect, -autocommit 0"}]
        if {[info exists broken(instructions,$name)]} {
            lappend lines "| $name | failed | | |"
            continue
        }
        set x [expr {[info exists instr($group,$floor)] ? $instr($group,$name) / $instr($group,$floor) : ""}]
        set y ""
        if {[string match "pelmara prepared*" $name] && [info exists instr($group,$direct)]} {
            set y [expr {$instr($group,$name) / $instr($group,$direct)}]
        }
        lappend lines [format "| %s | %.0f | %s | %s |" $name $instr($group,$name) [fmt $x %.2f] [fmt $y %.2f]]
    }
}

# A variant of the bulk table (group) against the default one, case by
# case; spread adds the smallest and largest of the time ratios.
proc against_bulk {group title spread} {
    global opt selected broken lines
    if {"bulk" ni $opt(-only) || $group ni $opt(-only)} {
        return
    }
    lappend lines "" "### $title" ""
    if {$spread} {
        lappend lines "| case | × time | spread over the rounds | × memory |" "|---|---:|---:|---:|"
    } else {
        lappend lines "| case | × time | × memory |" "|---|---:|---:|"
    }
    foreach c $selected {
        lassign $c g name
        if {$g ne $group || [info exists broken(bulk,$name)] || [info exists broken($group,$name)]
            || [info exists skipped($group,$name)]} {
            continue
        }
        set time [ratios time "$group,$name" "bulk,$name"]
        set cells [expr {$spread ? [median_and_spread $time %.2f] : [list [fmt [median $time] %.2f]]}]
        lappend lines "| [join [list $name {*}$cells [fmt [ratio mem "$group,$name" "bulk,$name"] %.2f]] { | }] |"
    }
}
against_bulk bulk-step "SQLite's StepAPI=1 against the default connection string" 0
against_bulk bulk-utf8 "The non-ASCII twin against the ASCII table (default connection string)" 1

# This build against the baseline's library, case by case: the median of
# the per-round ratios and their smallest and largest.
if {$baseline_rev ne ""} {
    lappend lines "" "### This build against $baseline_rev" ""
    lappend lines "| group | case | × time | spread over the rounds | × per call | × memory |" \
        "|---|---|---:|---:|---:|---:|"
    foreach c $selected {
        lassign $c g name - - - twin
        if {$twin eq "" || [string match */0 $g]} {
            continue
        }
        set cells [list $g $twin {*}[median_and_spread [ratios time "$g,$twin" "$g,$name"] %.3f] \
                       [fmt [ratio percall "$g,$twin" "$g,$name"] %.3f] \
                       [fmt [ratio mem "$g,$twin" "$g,$name"] %.3f]]
        lappend lines "| [join $cells { | }] |"
    }
}

# The extension against every peer that ran: the per-round ratios of its
# time (per call, for the counted groups) to the peer's, and which of the
# two was faster: in every round, or at the median only.
set peer_lines {}
set bulk_mine {"pelmara execdirect into sqlres" "pelmara db rows"}
set insert_mine {"pelmara execdirect, -autocommit 0" "pelmara prepared: ins execute, -autocommit 0"}
set many_mine {"pelmara ins executemany, -autocommit 0"}
foreach group {bulk bulk-step bulk-utf8 bulk-pg small insert insert-pg many many-pg many-pgw} {
    if {$group ni $opt(-only)} {
        continue
    }
    set what [expr {$group in {small insert insert-pg many many-pg many-pgw} ? "percall" : "time"}]
    foreach mine [dict get [list bulk $bulk_mine bulk-step $bulk_mine bulk-utf8 [lrange $bulk_mine 0 0] bulk-pg $bulk_mine \
                                small {"pelmara execdirect {select ?} $i" "pelmara prepared: sel execute $i"
                                       "pelmara prepared: sel rows $i"} \
                                insert $insert_mine insert-pg $insert_mine many $many_mine \
                                many-pg $many_mine many-pgw $many_mine] $group] {
    foreach c $selected {
        lassign $c g name - - - twin
        if {$g ne $group || $twin ne "" || [string match pelmara* $name] || [string match tdbc::pelmara* $name] || [string match *floor* $name]} {
            continue
        }
        if {[info exists skipped($group,$name)]} {
            lappend peer_lines "| $group | $mine | $name | – | | $skipped($group,$name) |"
            continue
        }
        set r [ratios $what "$group,$mine" "$group,$name"]
        if {[llength $r] == 0} {
            continue
        }
        lassign [median_and_spread $r %.2f] shown spread
        set low [tcl::mathfunc::min {*}$r]
        set high [tcl::mathfunc::max {*}$r]
        if {$::opt(-smoke)} {
            # Start-up is most of a smoke run: its ratios say nothing.
            set verdict "not judged (smoke run)"
        } elseif {$high < 1} {
            set verdict "pelmara faster in every round"
        } elseif {$low > 1} {
            set verdict "**pelmara slower in every round**"
        } elseif {[median $r] > 1} {
            set verdict "**pelmara slower at the median**, faster in some rounds"
        } elseif {[median $r] < 1} {
            set verdict "pelmara faster at the median, slower in some rounds"
        } else {
            set verdict "level at the median"
        }
        lappend peer_lines "| $group | $mine | $name | $shown | $spread | $verdict |"
    }
    }
}
if {[llength $peer_lines]} {
    lappend lines "" "### Pelmara against the peers (time, per call for small and insert; below 1: pelmara faster)" ""
    lappend lines "| group | pelmara | peer | pelmara / peer | spread over the rounds | |" "|---|---|---|---:|---:|---|"
    lappend lines {*}$peer_lines
}

# The targets, each a ratio of this run, judged on its median over the
# rounds as printed (two decimals); beside it the smallest and largest of
# the per-round ratios (one value, no spread, for counts of instructions).
proc target {text ratios limit {op ≤} {why ""}} {
    if {[llength $ratios] == 0 || [lindex $ratios 0] eq ""} {
        return "| $text | – | | $op $limit | not measured[expr {$why ne "" ? ": $why" : ""}] |"
    }
    lassign [median_and_spread $ratios %.2f] shown spread
    if {[llength $ratios] == 1} {
        set spread "–"
    }
    set met [expr {($op eq "<" ? $shown < $limit : $shown <= $limit) ? "met" : "missed"}]
    if {$::opt(-smoke)} {
        # Start-up is most of a smoke run: its ratios say nothing.
        set met "not judged (smoke run)"
    }
    return [format "| %s | %s | %s | %s %s | %s |" $text $shown $spread $op $limit $met]
}
set p "pelmara execdirect into sqlres"
lappend lines "" "### Targets" "" "| ratio | measured | spread over the rounds | target | |" "|---|---:|---:|---:|---|"
foreach group {bulk bulk-step bulk-pg} {
    if {$group in $opt(-only)} {
        set tag [dict get {bulk "" bulk-step ", StepAPI=1" bulk-pg ", PostgreSQL"} $group]
        lappend lines [target "bulk: pelmara / design floor, time$tag" \
                           [ratios time "$group,$p" "$group,$floorcase($group)"] 0.70]
        lappend lines [target "bulk (stretch): pelmara / design floor, time$tag" \
                           [ratios time "$group,$p" "$group,$floorcase($group)"] 0.62]
        lappend lines [target "bulk: pelmara / design floor, memory$tag" \
                           [ratios mem "$group,$p" "$group,$floorcase($group)"] 1.02]
        lappend lines [target "bulk: pelmara / TDBC foreach, time$tag" \
                           [ratios time "$group,$p" "$group,TDBC foreach into an array"] 1.0 ≤ $tdbc_note]
        if {$baseline_rev ne ""} {
            lappend lines [target "bulk in a procedure: this build / $baseline_rev, time$tag" \
                               [ratios time "$group,$p, in a procedure" "$group,$p, in a procedure (baseline $baseline_rev)"] 1.0]
        }
    }
}
if {"bulk-pg" in $opt(-only)} {
    lappend lines [target "bulk: pelmara / pyodbc fetchall, time, PostgreSQL" \
                       [ratios time "bulk-pg,$p" "bulk-pg,pyodbc fetchall"] 1.0 <]
}
if {"bulk" in $opt(-only) && "bulk-utf8" in $opt(-only)} {
    lappend lines [target "bulk: pelmara, non-ASCII twin / ASCII table, time" \
                       [ratios time "bulk-utf8,$p" "bulk,$p"] 2.0]
}
if {$baseline_rev ne "" && "bulk" in $opt(-only)} {
    lappend lines [target "bulk: pelmara, this build / $baseline_rev, time" \
                       [ratios time "bulk,$p" "bulk,$p (baseline $baseline_rev)"] 1.03]
}
if {"bulk" in $opt(-only)} {
    lappend lines [target "bulk: pelmara / Tcl's SQLite binding, time (reference, not a target)" \
                       [ratios time "bulk,$p" "bulk,Tcl's SQLite binding into an array"] 1.0 ≤ $sqlite_note]
}
if {"small" in $opt(-only)} {
    set ps "small,pelmara execdirect {select ?} \$i"
    lappend lines [target "small: pelmara / small-statement floor, per call" \
                       [ratios percall $ps "small,$floorcase(small)"] 1.3]
    lappend lines [target "small: pelmara / TDBC prepared, per call" \
                       [ratios percall $ps "small,TDBC prepared statement"] 0.5 ≤ $tdbc_note]
}
if {"insert" in $opt(-only)} {
    set pi "insert,pelmara execdirect, -autocommit 0"
    lappend lines [target "insert: pelmara / insert floor, per call" \
                       [ratios percall $pi "insert,$floorcase(insert)"] 1.3]
    lappend lines [target "insert: pelmara / TDBC prepared, per call" \
                       [ratios percall $pi "insert,TDBC prepared, in a transaction"] 1.0 ≤ $tdbc_note]
}

# Prepared statements and results as values.
foreach group {bulk bulk-step bulk-pg} {
    if {$group in $opt(-only)} {
        set tag [dict get {bulk "" bulk-step ", StepAPI=1" bulk-pg ", PostgreSQL"} $group]
        set r [ratios time "$group,pelmara db rows" "$group,pyodbc fetchall"]
        lappend lines [target "bulk: pelmara db rows / pyodbc fetchall, time$tag" $r 0.90]
        lappend lines [target "bulk (stretch): pelmara db rows / pyodbc fetchall, time$tag" $r 0.80]
        lappend lines [target "bulk: pelmara db rows / pyodbc fetchall, memory$tag" \
                           [ratios mem "$group,pelmara db rows" "$group,pyodbc fetchall"] 1.00]
        lappend lines [target "bulk: pelmara db rows, values held compact / pyodbc fetchall, memory$tag" \
                           [ratios mem "$group,pelmara db rows" "$group,pyodbc fetchall"] 1.05]
    }
}
if {"small" in $opt(-only)} {
    set r [ratios percall "small,pelmara prepared: sel execute \$i" "small,pyodbc execute + fetchall"]
    lappend lines [target "small: pelmara prepared execute / pyodbc execute + fetchall, per call" $r 1.0]
    lappend lines [target "small (stretch): pelmara prepared execute / pyodbc execute + fetchall, per call" $r 0.8]
    lappend lines [target "small: pelmara prepared execute, written over its last array / pyodbc execute + fetchall, per call" $r 0.60]
    lappend lines [target "small: pelmara prepared rows / pyodbc execute + fetchall, per call" \
                       [ratios percall "small,pelmara prepared: sel rows \$i" "small,pyodbc execute + fetchall"] 0.8]
}
foreach group {insert insert-pg} {
    if {$group in $opt(-only)} {
        set tag [expr {$group eq "insert-pg" ? ", PostgreSQL" : ""}]
        set pp "$group,pelmara prepared: ins execute, -autocommit 0"
        lappend lines [target "insert: pelmara prepared execute / pelmara execdirect, per call$tag" \
                           [ratios percall $pp "$group,pelmara execdirect, -autocommit 0"] 0.8]
        lappend lines [target "insert: pelmara prepared execute / pyodbc executemany, per call$tag" \
                           [ratios percall $pp "$group,pyodbc executemany"] 1.0 <]
    }
}
# executemany: against pyodbc's parameter arrays on the Unicode driver,
# against the prepared loop on the ANSI driver and on SQLite.
set em "pelmara ins executemany, -autocommit 0"
set loop "pelmara prepared: ins execute loop, -autocommit 0"
if {"many-pgw" in $opt(-only)} {
    set r [ratios percall "many-pgw,$em" "many-pgw,pyodbc fast_executemany"]
    lappend lines [target "many: executemany / pyodbc fast_executemany, per row, psqlodbcw" $r 1.0]
    lappend lines [target "many (stretch): executemany / pyodbc fast_executemany, per row, psqlodbcw" $r 0.8]
    if {"many-pg" in $opt(-only)} {
        lappend lines [target "many: executemany on psqlodbcw / the prepared loop on psqlodbca, per row" \
                           [ratios percall "many-pgw,$em" "many-pg,$loop"] 0.6]
    }
}
foreach {group tag} {many-pg ", psqlodbca" many ", SQLite"} {
    if {$group in $opt(-only)} {
        lappend lines [target "many: executemany / the prepared loop, per row$tag" \
                           [ratios percall "$group,$em" "$group,$loop"] 1.0]
    }
}
# The TDBC driver against TDBC's ODBC driver, the same script, and what
# it adds over Pelmara's own rows and foreach (references, not targets).
foreach group {bulk bulk-step bulk-pg} {
    if {$group in $opt(-only)} {
        set tag [dict get {bulk "" bulk-step ", StepAPI=1" bulk-pg ", PostgreSQL"} $group]
        set why [expr {$tdbc_note ne "" ? $tdbc_note : $tdbc_pelmara_note}]
        lappend lines [target "bulk: tdbc::pelmara / tdbc::odbc allrows -as lists, time$tag" \
                           [ratios time "$group,tdbc::pelmara allrows -as lists" "$group,TDBC allrows -as lists"] 0.75 ≤ $why]
        lappend lines [target "bulk: tdbc::pelmara / tdbc::odbc foreach -as lists, time$tag" \
                           [ratios time "$group,tdbc::pelmara foreach -as lists, body incr n" \
                                "$group,TDBC foreach -as lists, body incr n"] 0.70 ≤ $why]
        lappend lines [target "bulk: tdbc::pelmara / tdbc::odbc allrows -as lists, memory$tag" \
                           [ratios mem "$group,tdbc::pelmara allrows -as lists" "$group,TDBC allrows -as lists"] 1.0 ≤ $why]
        lappend lines [target "bulk: tdbc::pelmara / tdbc::odbc foreach -as lists, memory$tag" \
                           [ratios mem "$group,tdbc::pelmara foreach -as lists, body incr n" \
                                "$group,TDBC foreach -as lists, body incr n"] 1.0 ≤ $why]
        lappend lines [target "bulk: tdbc::pelmara / tdbc::odbc foreach -as dicts (TDBC's default), time (reference)$tag" \
                           [ratios time "$group,tdbc::pelmara foreach -as dicts, body incr n" \
                                "$group,TDBC foreach -as dicts, body incr n"] 1.0 ≤ $why]
        lappend lines [target "bulk: tdbc::pelmara / tdbc::odbc foreach -as dicts, memory (reference)$tag" \
                           [ratios mem "$group,tdbc::pelmara foreach -as dicts, body incr n" \
                                "$group,TDBC foreach -as dicts, body incr n"] 1.0 ≤ $why]
        lappend lines [target "bulk: tdbc::pelmara allrows / pelmara db rows, time (reference)$tag" \
                           [ratios time "$group,tdbc::pelmara allrows -as lists" "$group,pelmara db rows"] 1.1 ≤ $tdbc_pelmara_note]
        lappend lines [target "bulk: tdbc::pelmara foreach / pelmara db foreach, time (reference)$tag" \
                           [ratios time "$group,tdbc::pelmara foreach -as lists, body incr n" \
                                "$group,pelmara db foreach, body incr n"] 1.1 ≤ $tdbc_pelmara_note]
    }
}
if {"small" in $opt(-only)} {
    set why [expr {$tdbc_note ne "" ? $tdbc_note : $tdbc_pelmara_note}]
    lappend lines [target "small: tdbc::pelmara / tdbc::odbc prepared allrows, per call" \
                       [ratios percall "small,tdbc::pelmara prepared statement" "small,TDBC prepared statement"] 0.35 ≤ $why]
    lappend lines [target "small: tdbc::pelmara prepared allrows / pelmara sel rows, per call (reference)" \
                       [ratios percall "small,tdbc::pelmara prepared statement" "small,pelmara prepared: sel rows \$i"] 3.0 ≤ $tdbc_pelmara_note]
}
if {"insert" in $opt(-only)} {
    lappend lines [target "insert: tdbc::pelmara / tdbc::odbc prepared, per call (reference)" \
                       [ratios percall "insert,tdbc::pelmara prepared, in a transaction" \
                            "insert,TDBC prepared, in a transaction"] 1.0 ≤ \
                       [expr {$tdbc_note ne "" ? $tdbc_note : $tdbc_pelmara_note}]]
}
foreach group {stream stream-pg} {
    if {$group in $opt(-only)} {
        set tag [dict get {stream ", SQLite StepAPI=1" stream-pg ", PostgreSQL UseDeclareFetch=1"} $group]
        set key "$group,pelmara db foreach, body incr n"
        set r [expr {[info exists perrow($key)] ? [ratios perrow $key "$group,pelmara db rows of the bulk table"] : {}}]
        lappend lines [target "stream: db foreach of $opt(-streamrows) rows / db rows of $streamrows($group), per row$tag" $r 1.1]
        set m [expr {[info exists above($key)] ? $above($key) : {}}]
        lappend lines [string map {"| ≤ 50 |" "| ≤ 50 MB |"} \
                           [target "stream: db foreach of $opt(-streamrows) rows, peak memory above idle (MB)$tag" $m 50]]
    }
}

if {"instructions" in $opt(-only)} {
    foreach {group name limit} {
        small "pelmara execdirect {select ?} $i" 1.3
        insert "pelmara execdirect, -autocommit 0" 1.1
    } {
        set floor [expr {$group eq "small" ? "small-statement floor (C)" : "insert floor (C)"}]
        set x ""
        if {[info exists instr($group,$name)] && [info exists instr($group,$floor)]} {
            set x [expr {$instr($group,$name) / $instr($group,$floor)}]
        }
        lappend lines [target "$group: pelmara / floor, instructions per call" $x $limit]
    }
    # The prepared insert against execdirect by instructions: the same
    # question as its target by time, without the machine's noise.
    set x ""
    set a "insert,pelmara prepared: ins execute, -autocommit 0"
    set b "insert,pelmara execdirect, -autocommit 0"
    if {[info exists instr($a)] && [info exists instr($b)]} {
        set x [expr {$instr($a) / $instr($b)}]
    }
    lappend lines [target "insert: pelmara prepared execute / execdirect, instructions per call (reference)" $x 0.8]
}

file delete -force $insdb

set table [join $lines \n]
set f [open $opt(-out) w]
puts $f $table
close $f
set f [open [file rootname $opt(-out)].tsv w]
puts $f "group\tcase\tround\tseconds\tkilobytes"
foreach key [lsort [array names trace]] {
    set group [lindex [split $key ,] 0]
    set r 0
    foreach figures $trace($key) {
        puts $f "$group\t[join [lrange [split $key ,] 1 end] ,]\t[incr r]\t[join $figures \t]"
    }
}
close $f
puts "\n$table\n\n(written to $opt(-out))"
if {$failures} {
    puts stderr "$failures case(s) failed"
    exit 1
}
