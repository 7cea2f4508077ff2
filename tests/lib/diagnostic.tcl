# diagnostic.tcl --
#
#	Run by text.test in a child tclsh, under the locale that its
#	environment sets: connects, runs one statement that must fail and
#	prints the error code and the message as the hex of its UTF-8, so
#	that neither the child's encoding of its output nor of its arguments
#	plays a part.
#
#	tclsh diagnostic.tcl library connection-string-hex sql-hex

lassign $argv library connstr sql
proc from_hex {hex} { encoding convertfrom utf-8 [binary decode hex $hex] }
load $library
odbc_connect db [from_hex $connstr]
if {![catch {db execdirect [from_hex $sql]} msg]} {
    error "the statement did not fail"
}
puts [list $::errorCode [binary encode hex [encoding convertto utf-8 $msg]]]
rename db {}
