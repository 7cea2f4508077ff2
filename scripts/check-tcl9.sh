#!/usr/bin/env bash
# Builds Pelmara for Tcl 9 and runs the whole suite under tclsh9.0, with the
# throwaway servers, then the sanitizer run under it; ends with the suite's
# "N passed, N failed" line. Extra arguments go to tcltest.
# Tcl 9 itself comes from scripts/lib/tcl9.sh (built once into build-tcl9/tcl
# from Debian's sources, then reused).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$top/build-tcl9
tcl=$("$top/scripts/lib/tcl9.sh" "$work/tcl")
echo "Tcl $(echo 'puts [info patchlevel]' | "$tcl/bin/tclsh9.0")" \
     "Thread $(echo 'puts [expr {[catch {package require Thread} v] ? "none" : $v}]' | "$tcl/bin/tclsh9.0")"

cmake -S "$top" -B "$work" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMARA_TCL_PREFIX="$tcl" >/dev/null
cmake --build "$work" -j "$(nproc)" >/dev/null
# The Tcl 8.6 build beside it, to show that each Tcl refuses the other's.
"$top/scripts/build.sh" >/dev/null
export PELMARA_OTHER_BUILD=$top/build

PELMARA_BUILD=$work "$top/scripts/with-servers.sh" "$tcl/bin/tclsh9.0" "$top/tests/all.tcl" "$@"
PELMARA_TCL_PREFIX=$tcl PELMARA_MEMORY_BUILD=$work/asan \
    "$top/scripts/with-servers.sh" "$top/scripts/check-memory.sh" asan "$@"
