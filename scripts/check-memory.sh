#!/usr/bin/env bash
# Memory checks over the test suite.
#   check-memory.sh asan       ASan+UBSan build, whole suite, leak detection on
#   check-memory.sh valgrind   valgrind memcheck over the SQLite and fault-driver suites
# Extra arguments go to tcltest. The PostgreSQL and MariaDB tests run when the
# command runs under scripts/with-servers.sh; without the servers they are skipped.
# PELMARA_TCL_PREFIX names another Tcl to build for and run under (as for
# cmake, e.g. Tcl 9); PELMARA_MEMORY_BUILD the build folder (default
# build-asan or build-valgrind). The wrappers quote every path, so that a
# checkout may live in a folder whose name has spaces.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:?asan or valgrind}; shift
"$top/scripts/setup.sh"

tcl=()
[ -z "${PELMARA_TCL_PREFIX:-}" ] || tcl=(-DPELMARA_TCL_PREFIX="$PELMARA_TCL_PREFIX")
build=${PELMARA_MEMORY_BUILD:-$top/build-$mode}

# Configures and builds into $build with the given options, then reads the
# tclsh of the Tcl it is for.
configure() {
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug "${tcl[@]}" "$@" >/dev/null
    cmake --build "$build" -j "$(nproc)" >/dev/null
    . "$build/tcl.env"
    tclsh=$PELMARA_TCL_SHELL
}

case $mode in
asan)
    configure -DPELMARA_SANITIZE=ON
    runtime="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)"
    wrapper=$build/sanitized-tclsh
    cat > "$wrapper" <<WRAP
#!/bin/sh
export LD_PRELOAD="$runtime"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=86:halt_on_error=1"
export LSAN_OPTIONS="suppressions='$top/tests/lsan.supp':print_suppressions=0:exitcode=86"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec "$tclsh" "\$@"
WRAP
    ;;
valgrind)
    # The shared C++ runtime, whose new and delete valgrind replaces.
    configure -DPELMARA_STATIC_RUNTIME=OFF
    wrapper=$build/valgrind-tclsh
    cat > "$wrapper" <<WRAP
#!/bin/sh
exec valgrind -q --keep-debuginfo=yes --error-exitcode=86 --leak-check=full --errors-for-leak-kinds=definite \
    --show-leak-kinds=definite "--suppressions=$top/tests/valgrind.supp" "$tclsh" "\$@"
WRAP
    ;;
*)
    echo "usage: $0 asan|valgrind [tcltest options]" >&2; exit 2 ;;
esac
chmod +x "$wrapper"
export PELMARA_BUILD=$build PELMARA_TCLSH=$wrapper
exec "$tclsh" "$top/tests/all.tcl" "$@"
