# run.tcl --
#
#	Runs the benchmark cases and writes the table. Called by run.sh once
#	everything is built; it can be called again by hand:
#
#	tclsh bench/run.tcl -build DIR ?option value ...?
#	    -rows N      rows of the bulk table (1000000)
#	    -small N     small statements per run (100000)
#	    -inserts N   inserts per run (100000)
#	    -runs N      measured runs of each case, after one warm-up run (5)
#	    -only LIST   groups to run: bulk, bulk-step, small, insert (all)
#	    -data DIR    where the SQLite files go (DIR/bench-data of the build)
#	    -out FILE    the table, in Markdown (bench-results.md of the build)
#	    -smoke       every case once, no warm-up, small counts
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
    -build "" -rows 1000000 -small 100000 -inserts 100000 -runs 5
    -only {bulk bulk-step small insert} -data "" -out "" -smoke 0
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
    set opt(-small) 2000
    set opt(-inserts) 2000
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
set python /usr/bin/python3
set driver ""
foreach dir [list /usr/lib/x86_64-linux-gnu/odbc {*}[glob -nocomplain /usr/lib/*/odbc] /usr/lib/odbc] {
    if {[file exists [file join $dir libsqlite3odbc.so]]} {
        set driver [file join $dir libsqlite3odbc.so]
        break
    }
}
if {$driver eq ""} {
    puts stderr "run.tcl: SQLite's ODBC driver (libsqlite3odbc.so) is not installed"
    exit 1
}
set env(TCLLIBPATH) [list $opt(-build)]

# The data: the bulk table, made once per row count and kept; the insert
# file, made empty again before every insert run.
set bulkdb [file join $opt(-data) t-$opt(-rows).db]
if {![file exists $bulkdb]} {
    puts "making $bulkdb"
    exec tclsh [file join $cases make_data.tcl] rows $bulkdb.new $opt(-rows) >@ stdout 2>@ stderr
    file rename -force $bulkdb.new $bulkdb
}
# On tmpfs when there is one: the commit's sync to disk is not what is
# measured, and on a shared disk it is the noisiest part of an insert run.
if {[file isdirectory /dev/shm] && [file writable /dev/shm]} {
    set insdb /dev/shm/pelmara-bench-[pid]-ins.db
} else {
    set insdb [file join $opt(-data) ins.db]
}
proc fresh_inserts {} {
    global cases insdb
    exec tclsh [file join $cases make_data.tcl] inserts $insdb
}

set plain "DRIVER=$driver;Database=$bulkdb"
set step "$plain;StepAPI=1"
set inserts "DRIVER=$driver;Database=$insdb"

# The cases: group, name, command, the output that a correct run prints,
# and a step to run before each run (outside the measurement). The first
# case of a group other than the floors is the one ratios are taken
# against; see baseline below.
set all {}
proc case {group name expect command {before ""}} {
    lappend ::all [list $group $name $expect $command $before]
}
set n $opt(-rows)
set bulk_sql {select * from t}
# The two connection strings of one bulk case run one after the other, so
# that their comparison is of neighbouring runs too.
proc bulk_case {name expect command} {
    foreach {group connstr} [list bulk $::plain bulk-step $::step] {
        case $group $name $expect [string map [list @CONNSTR@ $connstr] $command]
    }
}
bulk_case "ODBC floor (C)" "$n 5" [list $floors/odbc_floor @CONNSTR@ $bulk_sql]
bulk_case "design floor (C, Tcl_SetVar2)" "$n 5 1" [list $floors/design_floor @CONNSTR@ $bulk_sql]
bulk_case "pelmara execdirect into sqlres" "$n 5 1" [list tclsh $cases/pelmara.tcl bulk @CONNSTR@]
bulk_case "TDBC foreach into an array" "$n 5 1" [list tclsh $cases/tdbc.tcl foreach @CONNSTR@]
bulk_case "TDBC allrows -as lists" "$n 5" [list tclsh $cases/tdbc.tcl allrows @CONNSTR@]
bulk_case "pyodbc fetchall" "$n 5" [list $python $cases/pyodbc_bench.py fetchall @CONNSTR@]
case bulk "Tcl's SQLite binding into an array" "$n 5 1" [list tclsh $cases/sqlite_tcl.tcl $bulkdb]
# A case that repeats a call COUNT times also runs with a count of 0 right
# after, in the group GROUP/0: the difference of the two is the time of
# the calls alone, without start-up, connection and end of the process.
proc counted_case {group name count expect command {before ""}} {
    case $group $name $expect [string map [list @COUNT@ $count] $command] $before
    case $group/0 $name 0 [string map [list @COUNT@ 0] $command] $before
}
set k $opt(-small)
set sum [expr {$k * ($k + 1) / 2}]
counted_case small "small-statement floor (C)" $k $sum [list $floors/small_floor $plain @COUNT@]
counted_case small "pelmara execdirect {select ?} \$i" $k $sum \
    [list tclsh $cases/pelmara.tcl small $plain @COUNT@]
counted_case small "TDBC prepared statement" $k $sum [list tclsh $cases/tdbc.tcl prepared $plain @COUNT@]
counted_case small "TDBC db allrows (unprepared)" $k $sum \
    [list tclsh $cases/tdbc.tcl unprepared $plain @COUNT@]
counted_case small "pyodbc execute + fetchall" $k $sum \
    [list $python $cases/pyodbc_bench.py small $plain @COUNT@]
set m $opt(-inserts)
counted_case insert "insert floor (C)" $m $m [list $floors/insert_floor $inserts @COUNT@] fresh_inserts
counted_case insert "pelmara execdirect, -autocommit 0" $m $m \
    [list tclsh $cases/pelmara.tcl insert $inserts @COUNT@] fresh_inserts
counted_case insert "TDBC prepared, in a transaction" $m $m \
    [list tclsh $cases/tdbc.tcl insert $inserts @COUNT@] fresh_inserts
counted_case insert "pyodbc executemany" $m $m \
    [list $python $cases/pyodbc_bench.py insert $inserts @COUNT@] fresh_inserts
set count(small) $k
set count(insert) $m

set selected {}
foreach c $all {
    if {[lindex [split [lindex $c 0] /] 0] in $opt(-only)} {
        lappend selected $c
    }
}

# One run of one case: {seconds kilobytes} or an error.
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
    if {[string trim $out] ne $expect} {
        error "printed \"[string trim $out]\", expected \"$expect\""
    }
    set f [open $report]
    set text [read $f]
    close $f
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
    foreach c $selected {
        lassign $c group name expect command before
        if {[info exists broken($group,$name)]} {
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

# The time of the calls alone, per call, round by round: a run's time less
# that of its run with no calls, divided by the count.
foreach group {small insert} {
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

# The table.
set baseline(bulk) "design floor (C, Tcl_SetVar2)"
set baseline(bulk-step) "design floor (C, Tcl_SetVar2)"
set baseline(small) "small-statement floor (C)"
set baseline(insert) "insert floor (C)"
set heading(bulk) "Bulk fetch of $opt(-rows) rows × 5 columns (SQLite ODBC, default connection string)"
set heading(bulk-step) "Bulk fetch of $opt(-rows) rows × 5 columns (SQLite ODBC, StepAPI=1)"
set heading(small) "$opt(-small) small statements (select ? with one parameter)"
set heading(insert) "$opt(-inserts) inserts with three parameters in one transaction"

# Median over the rounds of a's figure divided by b's.
proc ratio {what a b} {
    upvar #0 $what figures
    if {![info exists figures($a)] || ![info exists figures($b)]} {
        return ""
    }
    set r {}
    foreach x $figures($a) y $figures($b) {
        if {$x ne "" && $y ne "" && $y > 0} {
            lappend r [expr {double($x) / $y}]
        }
    }
    return [median $r]
}

proc fmt {value format} {
    if {$value eq ""} {
        return "–"
    }
    return [format $format $value]
}

set lines {}
lappend lines "Machine: [exec uname -srm], [exec nproc] cores, [exec sh -c {grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'}]"
lappend lines "Tcl [info patchlevel], unixODBC [exec sh -c {dpkg-query -W -f='${Version}' unixodbc 2>/dev/null || echo ?}],\
SQLite ODBC [exec sh -c {dpkg-query -W -f='${Version}' libsqliteodbc 2>/dev/null || echo ?}],\
TDBC ODBC [exec sh -c {dpkg-query -W -f='${Version}' tcl8.6-tdbc-odbc 2>/dev/null || echo ?}],\
pyodbc [exec sh -c {dpkg-query -W -f='${Version}' python3-pyodbc 2>/dev/null || echo ?}]"
lappend lines "Medians of $opt(-runs) runs[expr {$warmups ? " after a warm-up" : ""}], [clock format [clock seconds] -format {%Y-%m-%d %H:%M UTC} -timezone :UTC].\
Time and memory of the whole process; ×: median of the per-round ratios to the group's first floor;\
per call: the time less that of the same process making no calls, divided by the count."
foreach group {bulk bulk-step small insert} {
    if {$group ni $opt(-only)} {
        continue
    }
    set base "$group,$baseline($group)"
    set counted [expr {$group in {small insert}}]
    lappend lines "" "### $heading($group)" ""
    if {$counted} {
        lappend lines "| case | time (s) | × time | without calls (s) | per call (µs) | × per call | peak memory (MiB) | × memory |"
        lappend lines "|---|---:|---:|---:|---:|---:|---:|---:|"
    } else {
        lappend lines "| case | time (s) | × time | peak memory (MiB) | × memory |"
        lappend lines "|---|---:|---:|---:|---:|"
    }
    foreach c $selected {
        lassign $c g name
        if {$g ne $group} {
            continue
        }
        set key "$group,$name"
        if {[info exists broken($key)] || ($counted && [info exists broken($group/0,$name)])} {
            lappend lines "| $name | failed | | | |"
            continue
        }
        set t [median $time($key)]
        set kb [median $mem($key)]
        set figures [list [fmt $t %.3f] [fmt [ratio time $key $base] %.2f]]
        if {$counted} {
            lappend figures [fmt [median $time($group/0,$name)] %.3f] \
                [fmt [expr {[median $percall($key)] * 1e6}] %.2f] [fmt [ratio percall $key $base] %.2f]
        }
        lappend figures [fmt [expr {$kb / 1024.0}] %.1f] [fmt [ratio mem $key $base] %.2f]
        lappend lines "| $name | [join $figures { | }] |"
    }
}

# StepAPI=1 against the default connection string, case by case.
if {"bulk" in $opt(-only) && "bulk-step" in $opt(-only)} {
    lappend lines "" "### SQLite's StepAPI=1 against the default connection string" ""
    lappend lines "| case | × time | × memory |" "|---|---:|---:|"
    foreach c $selected {
        lassign $c g name
        if {$g eq "bulk-step" && ![info exists broken(bulk,$name)] && ![info exists broken(bulk-step,$name)]} {
            lappend lines [format "| %s | %s | %s |" $name \
                [fmt [ratio time "bulk-step,$name" "bulk,$name"] %.2f] \
                [fmt [ratio mem "bulk-step,$name" "bulk,$name"] %.2f]]
        }
    }
}

# The targets, each a ratio of this run, judged as printed (two decimals).
proc target {text value limit} {
    if {$value eq ""} {
        return "| $text | – | $limit | not measured |"
    }
    set shown [format %.2f $value]
    set met [expr {$shown <= $limit ? "met" : "missed"}]
    if {$::opt(-smoke)} {
        # Start-up is most of a smoke run: its ratios say nothing.
        set met "not judged (smoke run)"
    }
    return [format "| %s | %s | ≤ %s | %s |" $text $shown $limit $met]
}
set p "pelmara execdirect into sqlres"
lappend lines "" "### Targets" "" "| ratio | measured | target | |" "|---|---:|---:|---|"
foreach group {bulk bulk-step} {
    if {$group in $opt(-only)} {
        set tag [expr {$group eq "bulk" ? "" : ", StepAPI=1"}]
        lappend lines [target "bulk: pelmara / design floor, time$tag" \
                           [ratio time "$group,$p" "$group,$baseline($group)"] 1.0]
        lappend lines [target "bulk: pelmara / design floor, memory$tag" \
                           [ratio mem "$group,$p" "$group,$baseline($group)"] 1.0]
        lappend lines [target "bulk: pelmara / TDBC foreach, time$tag" \
                           [ratio time "$group,$p" "$group,TDBC foreach into an array"] 1.0]
    }
}
if {"bulk" in $opt(-only)} {
    lappend lines [target "bulk (stretch): pelmara / design floor, time" \
                       [ratio time "bulk,$p" "bulk,$baseline(bulk)"] 0.75]
}
if {"bulk-step" in $opt(-only)} {
    lappend lines [target "bulk (stretch): pelmara / design floor, time, StepAPI=1" \
                       [ratio time "bulk-step,$p" "bulk-step,$baseline(bulk-step)"] 0.75]
}
if {"bulk" in $opt(-only)} {
    lappend lines [target "bulk: pelmara / Tcl's SQLite binding, time (reference, not a target)" \
                       [ratio time "bulk,$p" "bulk,Tcl's SQLite binding into an array"] 1.0]
}
if {"small" in $opt(-only)} {
    set ps "small,pelmara execdirect {select ?} \$i"
    lappend lines [target "small: pelmara / small-statement floor, per call" \
                       [ratio percall $ps "small,$baseline(small)"] 1.3]
    lappend lines [target "small: pelmara / TDBC prepared, per call" \
                       [ratio percall $ps "small,TDBC prepared statement"] 0.5]
}
if {"insert" in $opt(-only)} {
    set pi "insert,pelmara execdirect, -autocommit 0"
    lappend lines [target "insert: pelmara / insert floor, per call" \
                       [ratio percall $pi "insert,$baseline(insert)"] 1.3]
    lappend lines [target "insert: pelmara / TDBC prepared, per call" \
                       [ratio percall $pi "insert,TDBC prepared, in a transaction"] 1.0]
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
