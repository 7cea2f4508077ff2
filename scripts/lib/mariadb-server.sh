#!/usr/bin/env bash
# A throwaway MariaDB server for the tests, on loopback only.
#   mariadb-server.sh start DIR   the first time: initialises DIR, starts the server on a
#                                 free port, creates the database "pelmara" and the user
#                                 "pelmara" with the password in $PELMARA_MARIADB_PWD;
#                                 after a stop: starts it again on the same port;
#                                 while it runs: nothing. Prints the port.
#   mariadb-server.sh stop DIR    stops it (and waits until it has gone)
# The password comes from the environment, never from the command line, and
# is never written anywhere: the statement that sets it goes to the client on
# its standard input. The administrator is the account of the user running
# this script, authenticated by the socket (DIR/sock), so it needs no password.
# The machine's own MariaDB service and its configuration are never used:
# every program runs with --no-defaults.
set -euo pipefail
cmd=$1 dir=$2
for program in mariadb-install-db mariadbd mariadb mariadb-admin; do
    command -v "$program" >/dev/null 2>&1 || [ -x "/usr/sbin/$program" ] ||
        { echo "no MariaDB server installed ($program missing)" >&2; exit 1; }
done
PATH=$PATH:/usr/sbin

admin=$(id -un)
user_opt=()
[ "$(id -u)" -eq 0 ] && user_opt=(--user=mysql)

# client program ?argument ...?: a client program as the administrator.
client() {
    # Under the memory checks a sanitizer runtime may be preloaded for the
    # extension's sake; the client is none of its business.
    env -u LD_PRELOAD "$1" --no-defaults --socket="$dir/sock" -u "$admin" "${@:2}"
}

running() {
    [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null
}

case $cmd in
start)
    first=false
    if [ ! -d "$dir/data" ]; then
        first=true
        : "${PELMARA_MARIADB_PWD:?the password of the test user}"
        mkdir -p "$dir"
        [ "$(id -u)" -eq 0 ] && chown mysql "$dir"
        env -u LD_PRELOAD mariadb-install-db --no-defaults --datadir="$dir/data" "${user_opt[@]}" \
            --auth-root-authentication-method=socket --auth-root-socket-user="$admin" \
            --skip-test-db >"$dir/install.log" 2>&1
        echo 'set s [socket -server none -myaddr 127.0.0.1 0]; puts [lindex [fconfigure $s -sockname] 2]; close $s' |
            tclsh >"$dir/port"
    fi
    port=$(cat "$dir/port")
    # A second server on the same folder would wait for the first one's
    # locks, and start in its place once it stops.
    if running; then
        echo "$port"
        exit 0
    fi
    # setsid: the server outlives this script and the shell that ran it.
    # max-allowed-packet: values of hundreds of megabytes, for the tests of
    # results larger than the memory at hand.
    env -u LD_PRELOAD setsid -f mariadbd --no-defaults "${user_opt[@]}" --datadir="$dir/data" \
        --socket="$dir/sock" --port="$port" --bind-address=127.0.0.1 --skip-name-resolve \
        --pid-file="$dir/pid" --log-error="$dir/server.log" --character-set-server=utf8mb4 \
        --innodb-flush-log-at-trx-commit=2 --innodb-buffer-pool-size=64M --max-connections=200 \
        --max-allowed-packet=1G \
        </dev/null >/dev/null 2>&1
    for _ in $(seq 600); do
        client mariadb-admin --silent ping >/dev/null 2>&1 && break
        sleep 0.1
    done
    client mariadb-admin --silent ping >/dev/null 2>&1 ||
        { echo "the MariaDB server did not answer within a minute" >&2; exit 1; }
    if $first; then
        client mariadb <<SQL
create database pelmara character set utf8mb4;
create user 'pelmara'@'127.0.0.1' identified by '$PELMARA_MARIADB_PWD';
create user 'pelmara'@'localhost' identified by '$PELMARA_MARIADB_PWD';
grant all on pelmara.* to 'pelmara'@'127.0.0.1';
grant all on pelmara.* to 'pelmara'@'localhost';
SQL
    fi
    echo "$port"
    ;;
stop)
    if running; then
        pid=$(cat "$dir/pid")
        client mariadb-admin shutdown >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
        for _ in $(seq 600); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
