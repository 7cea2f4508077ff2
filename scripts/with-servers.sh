#!/usr/bin/env bash
# Runs a command with the throwaway database servers of the tests, each
# started on a free loopback port in a temporary folder and stopped when the
# command ends (also when it fails):
#   PostgreSQL  PELMARA_PG_PORT, PELMARA_PG_SOCKET (trust authentication)
#   MariaDB     PELMARA_MARIADB_PORT, PELMARA_MARIADB_DIR, PELMARA_MARIADB_PWD
#               (the password of the user pelmara, new for every run)
# The command finds each server through those variables. In CI a server that
# does not start is a failure; elsewhere its tests are skipped.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d /tmp/pelmara-test.XXXXXX)
chmod 755 "$work"
cleanup() {
    "$top/scripts/lib/pg-server.sh" stop "$work/pg" || true
    "$top/scripts/lib/mariadb-server.sh" stop "$work/mariadb" || true
    rm -rf "$work"
}
trap cleanup EXIT

not_started() {
    echo "$1 test server did not start:" >&2
    cat "$2/"*.log >&2 || true
    if [ "${CI:-}" = "true" ]; then exit 1; fi
    echo "($1 tests will be skipped)" >&2
}

if port=$("$top/scripts/lib/pg-server.sh" start "$work/pg"); then
    export PELMARA_PG_PORT=$port PELMARA_PG_SOCKET=$work/pg
else
    not_started PostgreSQL "$work/pg"
fi

# Letters and digits only, so the password needs no quoting in SQL or in a
# connection string.
PELMARA_MARIADB_PWD=$(od -An -N18 -tx1 /dev/urandom | tr -d ' \n')
export PELMARA_MARIADB_PWD
if port=$("$top/scripts/lib/mariadb-server.sh" start "$work/mariadb"); then
    export PELMARA_MARIADB_PORT=$port PELMARA_MARIADB_DIR=$work/mariadb
else
    unset PELMARA_MARIADB_PWD
    not_started MariaDB "$work/mariadb"
fi

export PELMARA_TEST_TMP=$work
"$@"
