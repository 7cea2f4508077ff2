#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests, on loopback only.
#   pg-server.sh start DIR   initialises DIR, starts the server on a free port,
#                            creates the role and database "pelmara", prints the port
#   pg-server.sh stop DIR    stops it
# Authentication is "trust" on a loopback-only server that lives in a
# temporary folder for one test run, so no password exists anywhere.
set -euo pipefail
cmd=$1 dir=$(realpath -m "$2")
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bin" ] || { echo "no PostgreSQL server installed" >&2; exit 1; }

# Run as root, the server's programs run as the user postgres, from the
# root folder: runuser keeps the current folder, which postgres may not
# enter (a checkout under /root), and psql and pg_ctl would warn on stderr.
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then (cd / && runuser -u postgres -- "$@"); else "$@"; fi
}

case $cmd in
start)
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
    as_owner "$bin/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --no-locale >"$dir/initdb.log" 2>&1
    port=$(echo 'set s [socket -server none -myaddr 127.0.0.1 0]; puts [lindex [fconfigure $s -sockname] 2]; close $s' | tclsh)
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c max_connections=200" >/dev/null
    as_owner psql -q -h "$dir" -p "$port" -U postgres -d postgres \
        -c "create role pelmara login" -c "create database pelmara owner pelmara" >/dev/null
    echo "$port"
    ;;
stop)
    [ -d "$dir/data" ] && as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    ;;
esac
