#!/usr/bin/env bash
# Runs a command with a throwaway PostgreSQL server for the tests: started on
# a free loopback port in a temporary folder, stopped when the command ends
# (also when it fails). The command finds the server through
# PELMARA_PG_PORT and PELMARA_PG_SOCKET. In CI a server that does not start
# is a failure; elsewhere the PostgreSQL tests are skipped.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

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
"$@"
