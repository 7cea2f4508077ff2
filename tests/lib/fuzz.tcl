# fuzz.tcl --
#
#	Random calls of the package commands and of a connection command, run
#	in a process of its own by reliability.test:
#
#	    tclsh fuzz.tcl library connection-string seed count journal
#
#	Each call is written to the journal (and flushed) before it runs, so a
#	call that kills the process is the journal's last line. The only
#	outcomes allowed are a result or a Tcl error with a message; at the
#	end the script prints "done <count>".

lassign $argv library connstr seed count journal
load $library
expr {srand($seed)}
set out [open $journal w]
fconfigure $out -translation lf -encoding utf-8

proc pick {list} {
    lindex $list [expr {int(rand() * [llength $list])}]
}
proc chance {p} {
    expr {rand() < $p}
}

set methods {
    execdirect commit rollback cget configure getfunctions gettypeinfo nativesql
    tables tableprivileges columns columnprivileges statistics foreignkeys
    primarykeys procedures procedurecolumns specialcolumns getinfo
}
set options {-accessmode -autocommit -currentqualifier -opttrace -opttracefile}
set keywords {unique all ensure quick rowver bestrowid currow transaction session
              nonulls nullable readonly readwrite driver dbms datasource sql limits
              scalarfunctions conversion yes no 0 1 on off maybe}
set sql_pieces {
    {select * from t} {select id, name from t where id = ?} {insert into t values (?, ?)}
    {update t set name = ? where id = ?} {delete from t where id = ?} {select ? || ?}
    {select 1 as "a b", null, 'x'} {select count(*) from t} {selec} {'} {"} {select (}
    {create table if not exists t(id integer, name text)} {select * from nowhere}
    {select {fn ucase(name)} from t} {select date('now'), datetime('now')} ;
}

proc random_word {} {
    switch [expr {int(rand() * 12)}] {
        0 { return "" }
        1 { return [string repeat [pick {x {{} " " \\ \"}}] [expr {int(rand() * 5000)}]] }
        2 { return [pick $::keywords] }
        3 { return [pick $::options] }
        4 { return [pick $::sql_pieces] }
        5 {
            # Bytes of every value, invalid UTF-8 and NUL included.
            set s ""
            for {set i [expr {int(rand() * 40)}]} {$i > 0} {incr i -1} {
                append s [format %c [expr {int(rand() * 256)}]]
            }
            return [encoding convertfrom iso8859-1 $s]
        }
        6 { return [pick {\{ \} \{\} \" {[} {]} {$x} {;} {%} {_} {\\}}] }
        7 { return [expr {int(rand() * 2000000) - 1000000}] }
        8 { return [string repeat y [expr {int(rand() * 100000)}]] }
        9 { return "[pick $::sql_pieces] [pick $::sql_pieces]" }
        10 { return [pick $::methods] }
        default { return [format %c [expr {int(rand() * 0x3000)}]] }
    }
}

# Trace options would write files wherever a random word points: they
# only get harmless values.
proc safe {words} {
    for {set i 0} {$i + 1 < [llength $words]} {incr i 2} {
        switch -- [lindex $words $i] {
            -opttrace { lset words $i+1 0 }
            -opttracefile { lset words $i+1 /dev/null }
        }
    }
    return $words
}

proc random_call {} {
    set r [expr {rand()}]
    if {$r < 0.03} {
        return [list odbc_datasources {*}[lmap i [lrepeat [expr {int(rand() * 3)}] x] {random_word}]]
    }
    if {$r < 0.06} {
        return [list odbc_drivers {*}[lmap i [lrepeat [expr {int(rand() * 3)}] x] {random_word}]]
    }
    if {$r < 0.08} {
        return [list odbc_connect fuzzconn [pick [list $::connstr [random_word] "DSN=[random_word]"]]]
    }
    set method [expr {[chance 0.85] ? [pick $::methods] : [random_word]}]
    set words {}
    for {set n [expr {int(rand() * 9)}]} {$n > 0} {incr n -1} {
        lappend words [random_word]
    }
    if {$method in {configure cget}} {
        set words [safe $words]
    }
    return [list db $method {*}$words]
}

odbc_connect db $connstr
catch {db execdirect {create table t(id integer, name text)}}
for {set i 0} {$i < $count} {incr i} {
    set call [random_call]
    puts $out $call
    flush $out
    if {[catch {{*}$call} msg opts] && $msg eq "" && [lindex $call 0] ne "db"} {
        puts "call $i gave an error without a message"
        exit 1
    }
    if {[info commands fuzzconn] ne ""} {
        rename fuzzconn {}
    }
}
rename db {}
close $out
puts "done $count"
