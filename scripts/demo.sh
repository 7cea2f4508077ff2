#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo on an embedded SQLite
# database (no server, no ODBC configuration needed).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" >/dev/null
TCLLIBPATH="${PELMARA_BUILD:-$top/build}" tclsh "$top/examples/demo.tcl"
