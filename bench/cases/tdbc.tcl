# tdbc.tcl --
#
#	TDBC's ODBC driver doing the same work, the way a TDBC script would;
#	with PELMARA_TDBC_DRIVER=pelmara in the environment, the same script
#	on the driver tdbc::pelmara (only the package name changes).
#
#	tclsh tdbc.tcl foreach connection-string
#	    select * from t, each row stored into sqlres(row,col) with row 0
#	    holding the column names; prints "rows cols 1"
#	tclsh tdbc.tcl allrows connection-string
#	    the whole result as a list of lists; prints "rows cols"
#	tclsh tdbc.tcl foreach-lists connection-string
#	    foreach -as lists over select * from t, body incr n; prints
#	    "rows cols"
#	tclsh tdbc.tcl foreach-dicts connection-string
#	    the same with rows as dictionaries, TDBC's default, body incr n;
#	    prints "rows cols"
#	tclsh tdbc.tcl prepared connection-string count
#	tclsh tdbc.tcl unprepared connection-string count
#	    count times select :i, from one prepared statement or from the
#	    connection's allrows; prints the sum of the values
#	tclsh tdbc.tcl insert connection-string count
#	    count inserts from one prepared statement in one transaction;
#	    prints the number of rows inserted

set driver odbc
if {[info exists env(PELMARA_TDBC_DRIVER)]} {
    set driver $env(PELMARA_TDBC_DRIVER)
}
package require tdbc::$driver
lassign $argv mode connstr count
tdbc::${driver}::connection create db $connstr

proc bulk_foreach {} {
    set stmt [db prepare {select * from t}]
    set r 0
    $stmt foreach -as lists -columnsvariable names row {
        if {$r == 0} {
            set c 0
            foreach name $names {
                set sqlres(0,[incr c]) $name
            }
        }
        incr r
        set c 0
        foreach v $row {
            set sqlres($r,[incr c]) $v
        }
    }
    $stmt close
    return "$r $c [info exists sqlres($r,$c)]"
}

proc bulk_allrows {} {
    set rows [db allrows -as lists {select * from t}]
    return "[llength $rows] [llength [lindex $rows 0]]"
}

proc bulk_foreach_lists {} {
    set stmt [db prepare {select * from t}]
    set n 0
    $stmt foreach -as lists row {
        incr n
    }
    $stmt close
    return "$n [llength $row]"
}

proc bulk_foreach_dicts {} {
    set stmt [db prepare {select * from t}]
    set n 0
    $stmt foreach row {
        incr n
    }
    $stmt close
    return "$n [dict size $row]"
}

proc prepared {count} {
    set stmt [db prepare {select :i}]
    set sum 0
    for {set i 1} {$i <= $count} {incr i} {
        incr sum [lindex [$stmt allrows -as lists] 0 0]
    }
    $stmt close
    return $sum
}

proc unprepared {count} {
    set sum 0
    for {set i 1} {$i <= $count} {incr i} {
        incr sum [lindex [db allrows -as lists {select :i}] 0 0]
    }
    return $sum
}

proc insert {count} {
    set stmt [db prepare {insert into ins values (:a, :b, :c)}]
    db begintransaction
    set done 0
    for {set i 1} {$i <= $count} {incr i} {
        set a $i
        set b name-$i
        set c $i.25
        set rs [$stmt execute]
        incr done [$rs rowcount]
        $rs close
    }
    db commit
    $stmt close
    return $done
}

switch -- $mode {
    foreach { puts [bulk_foreach] }
    allrows { puts [bulk_allrows] }
    foreach-lists { puts [bulk_foreach_lists] }
    foreach-dicts { puts [bulk_foreach_dicts] }
    prepared { puts [prepared $count] }
    unprepared { puts [unprepared $count] }
    insert { puts [insert $count] }
}
