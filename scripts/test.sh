#!/usr/bin/env bash
# Installs what is missing, builds, starts throwaway PostgreSQL and MariaDB
# servers and runs the whole test suite. Extra arguments go to tcltest (e.g.
# -file exec.test). Exits non-zero when any test fails, or when a server does
# not start in CI.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
export PELMARA_BUILD=${PELMARA_BUILD:-$top/build}
"$top/scripts/with-servers.sh" tclsh "$top/tests/all.tcl" "$@"
