# pelmara.tcl --
#
#	The extension's side of the benchmark, from tclsh.
#
#	tclsh pelmara.tcl bulk connection-string
#	    execdirect {select * from t} into sqlres at global level; prints
#	    the command result and 1 when the last element is there
#	tclsh pelmara.tcl bulkproc connection-string
#	    the same inside a procedure, into its local sqlres
#	tclsh pelmara.tcl small connection-string count
#	    count times execdirect {select ?} $i; prints the sum of the values
#	tclsh pelmara.tcl insert connection-string count
#	    count inserts with three parameters in one transaction; prints
#	    the number of rows inserted
#
#	The extension is found through TCLLIBPATH.

package require pelmara
lassign $argv mode connstr count
odbc_connect db $connstr

proc small {count} {
    set sum 0
    for {set i 1} {$i <= $count} {incr i} {
        db execdirect {select ?} $i
        incr sum $sqlres(1,1)
    }
    return $sum
}

proc insert {count} {
    db configure -autocommit 0
    set done 0
    for {set i 1} {$i <= $count} {incr i} {
        incr done [db execdirect {insert into ins values (?, ?, ?)} $i name-$i $i.25]
    }
    db commit
    return $done
}

proc bulk {} {
    set result [db execdirect {select * from t}]
    lassign $result rows cols
    return "$result [info exists sqlres($rows,$cols)]"
}

switch -- $mode {
    bulkproc {
        puts [bulk]
    }
    bulk {
        set result [db execdirect {select * from t}]
        lassign $result rows cols
        puts "$result [info exists sqlres($rows,$cols)]"
    }
    small {
        puts [small $count]
    }
    insert {
        puts [insert $count]
    }
}
