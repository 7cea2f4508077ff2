# sqlite_tcl.tcl --
#
#	Tcl's own SQLite binding filling an array of the same shape as
#	sqlres: row 0 the column names, then sqlres(row,col) for each value.
#
#	tclsh sqlite_tcl.tcl FILE
#	    prints "rows cols 1"

package require sqlite3
lassign $argv file
sqlite3 sdb $file -readonly 1

proc fill {} {
    set cols 0
    foreach name {id name amount note created} {
        set sqlres(0,[incr cols]) $name
    }
    set r 0
    sdb eval {select id, name, amount, note, created from t} {
        incr r
        set sqlres($r,1) $id
        set sqlres($r,2) $name
        set sqlres($r,3) $amount
        set sqlres($r,4) $note
        set sqlres($r,5) $created
    }
    return "$r $cols [info exists sqlres($r,$cols)]"
}

puts [fill]
