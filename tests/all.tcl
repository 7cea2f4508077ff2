# all.tcl --
#
#	Runs every *.test file of this folder, each in its own tclsh, and
#	ends with a line "N passed, N failed". Exits 1 when any test failed
#	or any test file could not run to its end.
#
#	tclsh tests/all.tcl ?-builddir DIR? ?tcltest options?

package require tcltest 2.5

set here [file dirname [file normalize [info script]]]
if {[set i [lsearch -exact $argv -builddir]] >= 0} {
    set ::env(PELMARA_BUILD) [file normalize [lindex $argv [expr {$i + 1}]]]
    set argv [lreplace $argv $i [expr {$i + 1}]]
}
tcltest::configure -testdir $here -tmpdir [file join $here ..] {*}$argv
# Each test file runs in its own process; the memory checks run them under
# a sanitizer or valgrind through a wrapper of tclsh.
if {[info exists ::env(PELMARA_TCLSH)]} {
    tcltest::interpreter $::env(PELMARA_TCLSH)
}

proc tcltest::cleanupTestsHook {} {
    variable numTests
    if {[info exists ::tcltest::calledFromAllFile] && $::tcltest::calledFromAllFile} {
        set ::summary [array get numTests]
    }
}
set ::tcltest::calledFromAllFile 1
set failedFiles [tcltest::runAllTests]
array set counts $::summary
set failed $counts(Failed)
if {$failedFiles && $failed == 0} {
    # A test file died before it could report: count it as a failure.
    set failed 1
}
puts "$counts(Passed) passed, $failed failed, $counts(Skipped) skipped"
exit [expr {$failed > 0}]
