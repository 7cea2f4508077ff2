# sqlsh.tcl --
#
#	A small SQL shell over any ODBC data source.
#
#	    tclsh sqlsh.tcl connection-string ?statement ...?
#
#	Runs each statement given after the connection string, in order.
#	Without statements it reads them from standard input: a statement
#	ends with a line whose last character (blanks aside) is a semicolon,
#	and a last statement without one runs at the end of the input. Blank
#	lines and lines starting with -- between statements are skipped.
#
#	A result set is printed as aligned columns under the column names,
#	numbers to the right, a NULL as (null), then the number of rows; any
#	other statement prints the number of rows it affected, or (done)
#	where the driver cannot tell that number (PostgreSQL's, for a drop
#	table, gives -1). A statement that fails prints
#	"error SQLSTATE: message" on standard error, and the shell goes on
#	with the next one. Exit status: 0 when every statement succeeded,
#	1 when a statement or the connection failed, 2 for a usage error.
#
#	Every value arrives as text, and a NULL arrives as the text null, so
#	a text value null is shown as (null) too.
#
#	Example:
#	    tclsh sqlsh.tcl "DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=my.db" \
#		"select * from people"

package require pelmara

# SQL types (as row 0 of sqlres gives them) whose values are aligned right.
set numeric_types {-6 -5 2 3 4 5 6 7 8}

# column --
#
#	The name and the SQL type of a column, from its description in row 0
#	of the result array: "name type precision scale nullable". The name
#	is not quoted and may hold spaces, so it is all that precedes the
#	last four words.

proc column {description} {
    regexp {^(.*) (-?\d+) \d+ -?\d+ \d+$} $description -> name type
    list $name $type
}

# show_result rows cols --
#
#	Prints the result set that the caller's sqlres holds.

proc show_result {rows cols} {
    upvar 1 sqlres sqlres
    set table [list {}]
    set right {}
    for {set c 1} {$c <= $cols} {incr c} {
        lassign [column $sqlres(0,$c)] name type
        lset table 0 end+1 $name
        lappend right [expr {$type in $::numeric_types}]
    }
    for {set r 1} {$r <= $rows} {incr r} {
        set line {}
        for {set c 1} {$c <= $cols} {incr c} {
            set value $sqlres($r,$c)
            if {$value eq "null"} {
                set value (null)
            }
            lappend line [string map {\n \\n \r \\r \t \\t} $value]
        }
        lappend table $line
    }
    set widths [lrepeat $cols 0]
    foreach line $table {
        set i 0
        foreach value $line {
            lset widths $i [expr {max([lindex $widths $i], [string length $value])}]
            incr i
        }
    }
    set rule [join [lmap w $widths {string repeat - $w}] -+-]
    foreach line $table {
        set cells [lmap value $line w $widths r $right {
            format [expr {$r ? "%*s" : "%-*s"}] $w $value
        }]
        puts [string trimright [join $cells " | "]]
        if {$rule ne ""} {
            puts $rule
            set rule ""
        }
    }
    puts "([count $rows row])"
}

proc count {n word} {
    return "$n $word[expr {$n == 1 ? "" : "s"}]"
}

# run db sql --
#
#	Runs one statement and prints its outcome. Returns 1 when it
#	succeeded, 0 when it failed.

proc run {db sql} {
    if {[catch {$db execdirect $sql} result options]} {
        flush stdout
        puts stderr "error [dict get $options -errorcode]: $result"
        return 0
    }
    if {[llength $result] == 2} {
        show_result {*}$result
    } elseif {$result < 0} {
        puts "(done)"
    } else {
        puts "([count $result row] affected)"
    }
    return 1
}

# statements chan --
#
#	Reads statements from chan, with a prompt when it is a terminal,
#	and runs each as soon as it is complete. Returns the number that
#	failed.

proc statements {db chan} {
    set terminal [expr {![catch {fconfigure $chan -mode}]}]
    set failed 0
    set text ""
    while {1} {
        if {$terminal} {
            puts -nonewline [expr {$text eq "" ? "sql> " : "...> "}]
            flush stdout
        }
        if {[gets $chan line] < 0} {
            break
        }
        set trimmed [string trim $line]
        if {$text eq "" && ($trimmed eq "" || [string match --* $trimmed])} {
            continue
        }
        append text $line \n
        if {[string index $trimmed end] eq ";"} {
            incr failed [expr {![run $db [string range [string trimright $text] 0 end-1]]}]
            set text ""
        }
    }
    if {[string trim $text] ne ""} {
        incr failed [expr {![run $db $text]}]
    }
    return $failed
}

if {[llength $argv] < 1} {
    puts stderr "usage: sqlsh.tcl connection-string ?statement ...?"
    exit 2
}
set statements [lassign $argv connstr]
if {[catch {odbc_connect db $connstr} msg options]} {
    puts stderr "error [dict get $options -errorcode]: $msg"
    exit 1
}
if {[llength $statements] == 0} {
    set failed [statements db stdin]
} else {
    set failed 0
    foreach sql $statements {
        incr failed [expr {![run db [regsub {;\s*$} $sql ""]]}]
    }
}
rename db {}
exit [expr {$failed > 0}]
