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
#	tclsh pelmara.tcl small-execute connection-string count
#	tclsh pelmara.tcl small-rows connection-string count
#	    select ? prepared once, then count times its execute $i (reading
#	    sqlres(1,1)) or its rows $i (reading the first value of the first
#	    row); prints the sum of the values
#	tclsh pelmara.tcl insert-prepared connection-string count
#	    the inserts of insert through one prepared statement's execute
#	tclsh pelmara.tcl insert-many connection-string count
#	    the same rows through one executemany of the prepared statement
#	tclsh pelmara.tcl rows connection-string ?table?
#	    db rows {select * from table} (t); prints "rows cols"
#	tclsh pelmara.tcl foreach connection-string ?table?
#	    db foreach over the same rows, the body counting them (incr n);
#	    prints "rows cols"
#	tclsh pelmara.tcl idle connection-string
#	    connects, runs select 1 through db rows and exits: what the
#	    process takes without a result to speak of; prints 1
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

proc small_execute {count} {
    db prepare sel {select ?}
    set sum 0
    for {set i 1} {$i <= $count} {incr i} {
        sel execute $i
        incr sum $sqlres(1,1)
    }
    return $sum
}

proc small_rows {count} {
    db prepare sel {select ?}
    set sum 0
    for {set i 1} {$i <= $count} {incr i} {
        incr sum [lindex [sel rows $i] 0 0]
    }
    return $sum
}

proc insert_prepared {count} {
    db prepare ins {insert into ins values (?, ?, ?)}
    db configure -autocommit 0
    set done 0
    for {set i 1} {$i <= $count} {incr i} {
        incr done [ins execute $i name-$i $i.25]
    }
    db commit
    return $done
}

proc insert_many {count} {
    db prepare ins {insert into ins values (?, ?, ?)}
    db configure -autocommit 0
    set rows {}
    for {set i 1} {$i <= $count} {incr i} {
        lappend rows [list $i name-$i $i.25]
    }
    set done [ins executemany $rows]
    db commit
    return $done
}

proc rows {table} {
    set rows [db rows "select * from $table"]
    return "[llength $rows] [llength [lindex $rows 0]]"
}

proc loop {table} {
    set n 0
    db foreach row "select * from $table" {
        incr n
    }
    return "$n [llength $row]"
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
    small-execute {
        puts [small_execute $count]
    }
    small-rows {
        puts [small_rows $count]
    }
    insert-prepared {
        puts [insert_prepared $count]
    }
    insert-many {
        puts [insert_many $count]
    }
    rows {
        puts [rows [expr {$count eq "" ? "t" : $count}]]
    }
    foreach {
        puts [loop [expr {$count eq "" ? "t" : $count}]]
    }
    idle {
        puts [llength [db rows {select 1}]]
    }
    default {
        error "unknown mode $mode"
    }
}
