#!/usr/bin/env bash
# Builds the extension against iODBC instead of unixODBC (into build-iodbc/,
# or $PELMARA_IODBC_BUILD) and runs the test suite under it, with the
# throwaway servers: SQLite, PostgreSQL (the ANSI driver) and the fault
# driver. MariaDB's driver is a Unicode driver built for unixODBC and cannot
# work under iODBC, so its tests are skipped. Extra arguments go to tcltest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMARA_IODBC_BUILD:-$top/build-iodbc}
"$top/scripts/setup.sh"
"$top/scripts/lib/iodbc-headers.sh" "$build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMARA_ODBC=iodbc >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
export PELMARA_BUILD=$build
exec "$top/scripts/with-servers.sh" tclsh "$top/tests/all.tcl" "$@"
