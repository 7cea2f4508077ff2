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
#
# The build goes to $PELMARA_BENCH_BUILD, else $PELMARA_BUILD, else build-bench/.
# Exits non-zero when a build or a case fails, never because of a figure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
build=${PELMARA_BENCH_BUILD:-${PELMARA_BUILD:-$top/build-bench}}

"$top/scripts/setup.sh"

# The peers and the tools of the kit itself.
packages=(tcl8.6-tdbc tcl8.6-tdbc-odbc python3-pyodbc libsqlite3-tcl time)
missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

PELMARA_BUILD=$build "$top/scripts/build.sh" >/dev/null
cmake -S "$here" -B "$build/bench-floors" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build/bench-floors" -j "$(nproc)" >/dev/null

args=()
groups=""
baseline=""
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
    *) args+=("$1") ;;
    esac
    shift
done

# -baseline REV: that revision of the extension, built from an export of
# the repository (never a checkout of this work tree) into
# <build>/baseline/<commit>/, kept for the next run. Its library runs the
# extension's cases beside this build's, in the same rounds.
if [ -n "$baseline" ]; then
    commit=$(git -C "$top" rev-parse --verify --quiet "$baseline^{commit}") ||
        { echo "run.sh: no such revision: $baseline" >&2; exit 2; }
    base_dir=$build/baseline/${commit:0:12}
    if [ ! -f "$base_dir/build/pelmara/pelmara.so" ]; then
        rm -rf "$base_dir"
        mkdir -p "$base_dir/src"
        git -C "$top" archive "$commit" | tar -x -C "$base_dir/src"
        cmake -S "$base_dir/src" -B "$base_dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
        cmake --build "$base_dir/build" --target pelmara -j "$(nproc)" >/dev/null
    fi
    args+=(-baseline "$baseline" -baseline-build "$base_dir/build")
fi

# PostgreSQL for the group bulk-pg: a throwaway server as the tests have it
# (loopback, a free port, a temporary folder, stopped at the end), unless
# one is given through PELMARA_PG_PORT and PELMARA_PG_SOCKET. A server
# that does not start skips the group with a note; in CI it is a failure.
case " ${groups:-bulk-pg} " in
*" bulk-pg "*) need_pg=1 ;;
*) need_pg=0 ;;
esac
if [ "$need_pg" = 1 ] && [ -z "${PELMARA_PG_PORT:-}" ]; then
    work=$(mktemp -d /tmp/pelmara-bench.XXXXXX)
    chmod 755 "$work"
    cleanup() {
        "$top/scripts/pg-server.sh" stop "$work/pg"
        rm -rf "$work"
    }
    trap cleanup EXIT
    if port=$("$top/scripts/pg-server.sh" start "$work/pg" 2>"$work/start.log"); then
        export PELMARA_PG_PORT=$port PELMARA_PG_SOCKET=$work/pg
    else
        echo "PostgreSQL server for the benchmark did not start:" >&2
        cat "$work/start.log" "$work/pg/"*.log >&2 2>/dev/null || true
        if [ "${CI:-}" = "true" ]; then exit 1; fi
        export PELMARA_BENCH_NO_PG="the server did not start"
    fi
fi
tclsh "$here/run.tcl" -build "$build" "${args[@]}"
