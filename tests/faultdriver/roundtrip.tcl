# Checks tests/lib/fault.tcl against the driver: values written with
# fault::col and fault::row travel through the control file, the driver
# manager and SQLGetData (in 7-byte pieces), are bound again as parameters by
# `faultprobe --echo`, and must come back unchanged from fault::log.
#
#   tclsh roundtrip.tcl FAULTPROBE DRIVER.so
if {$argc != 2} {
    puts stderr "usage: tclsh roundtrip.tcl FAULTPROBE DRIVER.so"
    exit 2
}
lassign $argv probe driverPath
source [file join [file dirname [file normalize [info script]]] .. lib fault.tcl]

set dir [file join /tmp faultroundtrip.[pid]]
file mkdir $dir
set cfg [open [file join $dir odbcinst.ini] w]
close $cfg
set ::env(ODBCSYSINI) $dir
set ::env(ODBCINI) [file join $dir odbc.ini]
unset -nocomplain ::env(ODBCINSTINI)
fault::setup $driverPath $dir

set passed 0
set failed 0
proc check {what ok} {
    if {$ok} {
        incr ::passed
    } else {
        incr ::failed
        puts stderr "FAIL: $what"
    }
}

set names [list id "name with space" "tab\there" {br{ace}}]
set rows {}
lappend rows [list 1 plain {} [fault::null]]
lappend rows [list 2 "line\nbreak" "back\\slash \\N \\t" "quote\" \[cmd\] \$var ;"]
lappend rows [list 3 "caf\u00e9 \u20ac" "  lead and trail  " [string repeat "0123456789" 30]]
lappend rows [list 4 "\\N" "{unbalanced" "#hash"]
lappend rows [list 5 "trailing\\" "esc\\\{ in" "\x01ctl\x7f\r"]
lappend rows [list 6]   ;# missing trailing values are NULL

set lines {}
foreach n $names {
    lappend lines [fault::col $n 12 300 0 1]
}
foreach r $rows {
    lappend lines [fault::row {*}$r]
}
fault::control {*}$lines
check "connstr names driver and control" \
    [expr {[fault::connstr] eq "DRIVER=[file normalize $driverPath];CONTROL=[file join $dir fault.ctl]"}]

exec $probe --echo [fault::connstr]

set echoes {}
foreach rec [fault::calls SQLExecDirect] {
    if {[fault::arg $rec szSqlStr] eq "=echo"} {
        lappend echoes [fault::params $rec]
    }
}
check "one echo for the names and one per row" [expr {[llength $echoes] == [llength $rows] + 1}]

# Expected parameters: "=" + text for a value, NULL for a NULL; rows are
# padded with NULL to the number of columns.
set expected {}
set item {}
set i 0
foreach n $names {
    lappend item [list [incr i] =$n [string length [encoding convertto utf-8 $n]]]
}
lappend expected $item
foreach r $rows {
    set item {}
    for {set i 0} {$i < [llength $names]} {incr i} {
        # Not with expr, which under Tcl 9 reads 0123... as a decimal number.
        set v [fault::null]
        if {$i < [llength $r]} {
            set v [lindex $r $i]
        }
        if {$v eq [fault::null]} {
            lappend item [list [expr {$i + 1}] NULL -1]
        } else {
            lappend item [list [expr {$i + 1}] =$v [string length [encoding convertto utf-8 $v]]]
        }
    }
    lappend expected $item
}
foreach got $echoes want $expected {
    check "echo [lindex $want 0]: got $got" [expr {$got eq $want}]
}

# The helpers themselves.
check "calls filters by name" [expr {[llength [fault::calls SQLDriverConnect SQLDisconnect]] == 2}]
check "calls without names gives the whole log" [expr {[llength [fault::calls]] == [llength [fault::log]]}]
check "arg of a missing key is an error" [catch {fault::arg [lindex [fault::log] 0] nosuchkey}]
fault::clearlog
check "clearlog empties the log" [expr {[fault::log] eq {}}]

file delete -force $dir
puts "$passed passed, $failed failed"
exit [expr {$failed == 0 ? 0 : 1}]
