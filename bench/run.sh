#!/usr/bin/env bash
# The benchmark kit: installs what it needs, builds the extension and the
# floor programs, makes the data and runs every case, then prints the table
# and writes it to <build>/bench-results.md. See bench/README.md.
#
#   bench/run.sh                 the full run (1,000,000 rows, 5 runs after a warm-up)
#   bench/run.sh --smoke         every case once on small counts; for CI
#   bench/run.sh [run.tcl options]   e.g. -rows 200000 -runs 7 -only bulk
#   bench/run.sh -baseline REV ...   also runs the extension's cases with the
#                                library of git revision REV, in the same rounds
#   bench/run.sh -tcl PREFIX ... the extension, the design floor and every Tcl
#                                case for the Tcl installed under PREFIX
#   bench/run.sh --tcl9 ...      the same for the Tcl 9 of scripts/lib/tcl9.sh
#                                (built from Debian's sources the first time)
#
# The build goes to $PELMARA_BENCH_BUILD, else build-bench/ (for the
# system's Tcl 8.6, $PELMARA_BUILD before that), or build-bench-tcl<major>/
# for the Tcl of -tcl or --tcl9.
# Exits non-zero when a build or a case fails, never because of a figure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")

args=()
groups=""
baseline=""
tcl_prefix=""
while [ $# -gt 0 ]; do
    case $1 in
    --smoke) args+=(-smoke) ;;
    -baseline)
        [ $# -ge 2 ] || { echo "run.sh: -baseline needs a git revision" >&2; exit 2; }
        baseline=$2
        shift
        ;;
    -only)
        [ $# -ge 2 ] || { echo "run.sh: -only needs a list of groups" >&2; exit 2; }
        groups=$2
        args+=(-only "$2")
        shift
        ;;
    -tcl)
        [ $# -ge 2 ] || { echo "run.sh: -tcl needs the install prefix of a Tcl" >&2; exit 2; }
        tcl_prefix=$(cd "$2" && pwd) || { echo "run.sh: no folder $2" >&2; exit 2; }
        shift
        ;;
    --tcl9) tcl_prefix=$("$top/scripts/lib/tcl9.sh") ;;
    *) args+=("$1") ;;
    esac
    shift
done

# The Tcl to run under: the system's Tcl 8.6, or the one under -tcl PREFIX,
# which the extension's build and the floors' are both told of. Each Tcl
# has a build folder of its own.
# Builds on at most four cores: the machines the kit runs on are shared.
jobs=$(nproc)
[ "$jobs" -le 4 ] || jobs=4
tcl_cmake=()
if [ -n "$tcl_prefix" ]; then
    config=""
    for f in "$tcl_prefix"/lib/tclConfig.sh "$tcl_prefix"/lib64/tclConfig.sh "$tcl_prefix"/lib/*/tclConfig.sh; do
        if [ -f "$f" ]; then config=$f; break; fi
    done
    [ -n "$config" ] || { echo "run.sh: no tclConfig.sh under $tcl_prefix/lib" >&2; exit 2; }
    major=$(sh -c '. "$1" >/dev/null && echo "$TCL_MAJOR_VERSION"' sh "$config")
    tcl_cmake=(-DPELMARA_TCL_CONFIG="$config")
    build=${PELMARA_BENCH_BUILD:-$top/build-bench-tcl$major}
else
    build=${PELMARA_BENCH_BUILD:-${PELMARA_BUILD:-$top/build-bench}}
fi

# What the build and the cases need, with the peers and the tools of the
# kit itself. The data is made with Tcl 8.6's SQLite binding whatever Tcl
# the cases run under.
"$top/scripts/setup.sh" tcl8.6-tdbc tcl8.6-tdbc-odbc python3-pyodbc libsqlite3-tcl time

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tcl_cmake[@]}" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
cmake -S "$here" -B "$build/bench-floors" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tcl_cmake[@]}" >/dev/null
cmake --build "$build/bench-floors" -j "$jobs" >/dev/null
# The shell of the Tcl the build is for (PELMARA_TCL_SHELL), and the name
# of the extension's library for it.
. "$build/tcl.env"
case $PELMARA_TCL_VERSION in
8.*) library=pelmara.so ;;
*) library=tcl${PELMARA_TCL_VERSION%%.*}pelmara.so ;;
esac

# -baseline REV: that revision of the extension, built from an export of
# the repository (never a checkout of this work tree) into
# <build>/baseline/<commit>/, kept for the next run. Its library runs the
# extension's cases beside this build's, in the same rounds.
if [ -n "$baseline" ]; then
    commit=$(git -C "$top" rev-parse --verify --quiet "$baseline^{commit}") ||
        { echo "run.sh: no such revision: $baseline" >&2; exit 2; }
    base_dir=$build/baseline/${commit:0:12}
    if [ ! -f "$base_dir/build/pelmara/$library" ]; then
        rm -rf "$base_dir"
        mkdir -p "$base_dir/src"
        git -C "$top" archive "$commit" | tar -x -C "$base_dir/src"
        cmake -S "$base_dir/src" -B "$base_dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tcl_cmake[@]}" >/dev/null
        cmake --build "$base_dir/build" --target pelmara -j "$jobs" >/dev/null
        # A revision from before the extension built for this Tcl makes
        # a library for another.
        [ -f "$base_dir/build/pelmara/$library" ] ||
            { echo "run.sh: $baseline does not build $library for Tcl $PELMARA_TCL_VERSION" >&2; exit 2; }
    fi
    args+=(-baseline "$baseline" -baseline-build "$base_dir/build")
fi

# PostgreSQL for the groups bulk-pg, insert-pg and stream-pg: a throwaway server as the tests have it
# (loopback, a free port, a temporary folder, stopped at the end), unless
# one is given through PELMARA_PG_PORT and PELMARA_PG_SOCKET. A server
# that does not start skips the group with a note; in CI it is a failure.
case " ${groups:-bulk-pg} " in
*" bulk-pg "* | *" insert-pg "* | *" stream-pg "*) need_pg=1 ;;
*) need_pg=0 ;;
esac
if [ "$need_pg" = 1 ] && [ -z "${PELMARA_PG_PORT:-}" ]; then
    work=$(mktemp -d /tmp/pelmara-bench.XXXXXX)
    chmod 755 "$work"
    cleanup() {
        "$top/scripts/lib/pg-server.sh" stop "$work/pg"
        rm -rf "$work"
    }
    trap cleanup EXIT
    if port=$("$top/scripts/lib/pg-server.sh" start "$work/pg" 2>"$work/start.log"); then
        export PELMARA_PG_PORT=$port PELMARA_PG_SOCKET=$work/pg
    else
        echo "PostgreSQL server for the benchmark did not start:" >&2
        cat "$work/start.log" "$work/pg/"*.log >&2 2>/dev/null || true
        if [ "${CI:-}" = "true" ]; then exit 1; fi
        export PELMARA_BENCH_NO_PG="the server did not start"
    fi
fi
# run.tcl itself runs under the system's tclsh, whose SQLite binding makes
# the data; it runs the cases under -tclsh.
tclsh "$here/run.tcl" -build "$build" -tclsh "$PELMARA_TCL_SHELL" "${args[@]}"
