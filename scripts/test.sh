#!/usr/bin/env bash
# Installs what is missing, builds, starts a throwaway PostgreSQL server and
# runs the whole test suite. Extra arguments go to tcltest (e.g. -file exec.test).
# Exits non-zero when any test fails, or when the server does not start in CI.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
export PELMARA_BUILD=${PELMARA_BUILD:-$top/build}

work=$(mktemp -d /tmp/pelmara-test.XXXXXX)
chmod 755 "$work"
cleanup() {
    "$top/scripts/pg-server.sh" stop "$work/pg"
    rm -rf "$work"
}
trap cleanup EXIT

if port=$("$top/scripts/pg-server.sh" start "$work/pg"); then
    export PELMARA_PG_PORT=$port PELMARA_PG_SOCKET=$work/pg
else
    echo "PostgreSQL test server did not start:" >&2
    cat "$work/pg/"*.log >&2 || true
    if [ "${CI:-}" = "true" ]; then exit 1; fi
    echo "(PostgreSQL tests will be skipped)" >&2
fi

export PELMARA_TEST_TMP=$work
tclsh "$top/tests/all.tcl" "$@"
