# fault.tcl: helpers for tests that run against the fault-injecting ODBC
# driver (tests/faultdriver). The control-file and log formats are described
# in tests/faultdriver/README.md.
#
#   fault::setup $driverPath $dir     ;# once, before the first connection
#   odbc_connect db [fault::connstr]
#   fault::control "fail SQLFetch 2 S1000 disk on fire"
#   fault::clearlog
#   ... run the method under test ...
#   set rec [lindex [fault::calls SQLExecDirect] end]
#   fault::arg $rec cursor
#   fault::params $rec                 ;# {{1 =ab 2} ...}

namespace eval fault {
    variable driver ""
    variable ctl ""
    variable logfile ""
    variable serial 0
    # Marker for a NULL value in fault::row; no test value looks like it.
    variable nullMarker "\x00fault-null\x00"
}

# Remembers the driver, puts the control file and the log in $dir, points
# FAULT_LOG at the log, and starts with an empty control and an empty log.
# Under Wine the driver reads the FAULT_LOG that Wine started with: the log
# is that file (fixture.tcl says why).
proc fault::setup {driverPath dir} {
    variable driver
    variable ctl
    variable logfile
    file mkdir $dir
    set driver [file normalize $driverPath]
    set ctl [file join [file normalize $dir] fault.ctl]
    set logfile [file join [file normalize $dir] fault.log]
    if {[info exists ::fixture::wine] && $::fixture::wine && [info exists ::env(FAULT_LOG)]} {
        set logfile [file normalize $::env(FAULT_LOG)]
    }
    set ::env(FAULT_LOG) $logfile
    control
    clearlog
    return
}

# The DSN-less connection string for the fault driver.
proc fault::connstr {} {
    variable driver
    variable ctl
    return "DRIVER=[Braced [HostPath $driver]];CONTROL=[Braced [HostPath $ctl]]"
}

# Under Tcl 9 a channel's encoding stops at a character it cannot convert
# (a lone surrogate, bytes that are not UTF-8) unless its profile is tcl8,
# which converts every one as Tcl 8.6 does; Tcl 8.6 has no profiles.
proc fault::Whole {chan} {
    if {[package vsatisfies [info tclversion] 9-]} {
        fconfigure $chan -profile tcl8
    }
}

# The fixture's host path of a file, where the fixture is loaded.
proc fault::HostPath {path} {
    if {[llength [info commands ::fixture::host_path]]} {
        return [fixture::host_path $path]
    }
    return $path
}

proc fault::Braced {value} {
    if {[string match {*[;\{\}]*} $value] || [string trim $value] ne $value} {
        return "{$value}"
    }
    return $value
}

# Writes the control file: the given lines plus a comment with a serial
# number, so that every write differs and the driver reloads it (which also
# restarts its call counters). Without lines the control is empty.
proc fault::control {args} {
    variable ctl
    variable serial
    set f [open $ctl w]
    fconfigure $f -encoding utf-8 -translation lf
    Whole $f
    puts $f "# fault control [incr serial] [pid]"
    foreach line $args {
        puts $f $line
    }
    close $f
    return
}

proc fault::clearlog {} {
    variable logfile
    close [open $logfile w]
    return
}

# Every logged call, oldest first; each record is a list: the function name
# followed by key/value pairs.
proc fault::log {} {
    variable logfile
    if {![file exists $logfile]} {
        return {}
    }
    set f [open $logfile r]
    fconfigure $f -encoding utf-8 -translation lf
    Whole $f
    set data [read $f]
    close $f
    set records {}
    foreach line [split $data \n] {
        if {$line ne ""} {
            lappend records $line
        }
    }
    return $records
}

# The records of the named functions (all records when no name is given).
proc fault::calls {args} {
    set out {}
    foreach rec [log] {
        if {[llength $args] == 0 || [lindex $rec 0] in $args} {
            lappend out $rec
        }
    }
    return $out
}

# The value of key in a record; an error when the record has no such key.
proc fault::arg {record key} {
    return [dict get [lrange $record 1 end] $key]
}

# The params of an SQLExecDirect or SQLExecute record in canonical list form,
# {{number value indicator} ...}, so that it compares with `eq` against a
# list built with [list].
proc fault::params {record} {
    return [lmap p [arg $record params] {list {*}$p}]
}

# The value that fault::row turns into SQL NULL.
proc fault::null {} {
    variable nullMarker
    return $nullMarker
}

proc fault::Escape {value} {
    variable nullMarker
    if {$value eq $nullMarker} {
        return "\\N"
    }
    return [string map [list \\ \\\\ \t \\t \n \\n] $value]
}

# A result column: name, SQL type, precision, scale, nullability.
proc fault::col {name type prec scale nullable} {
    return [join [list col [Escape $name] $type $prec $scale $nullable] \t]
}

# A result row; [fault::null] stands for NULL, "" is an empty text.
proc fault::row {args} {
    set fields [list row]
    foreach v $args {
        lappend fields [Escape $v]
    }
    return [join $fields \t]
}
