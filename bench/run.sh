#!/usr/bin/env bash
# The benchmark kit: installs what it needs, builds the extension and the
# floor programs, makes the data and runs every case, then prints the table
# and writes it to <build>/bench-results.md. See bench/README.md.
#
#   bench/run.sh                 the full run (1,000,000 rows, 5 runs after a warm-up)
#   bench/run.sh --smoke         every case once on small counts; for CI
#   bench/run.sh [run.tcl options]   e.g. -rows 200000 -runs 7 -only bulk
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
for a in "$@"; do
    case $a in
    --smoke) args+=(-smoke) ;;
    *) args+=("$a") ;;
    esac
done
exec tclsh "$here/run.tcl" -build "$build" "${args[@]}"
