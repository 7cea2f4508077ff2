#!/usr/bin/env bash
# Installs, without prompts, every Debian package that the build, the demo
# and the tests need, and the packages named as arguments. Does nothing when
# they are all present already.
set -euo pipefail

packages=(g++ cmake make tcl tcl-dev tcl-thread tcl8.6-tdbc unixodbc unixodbc-dev
          libsqliteodbc odbc-postgresql postgresql postgresql-client
          odbc-mariadb mariadb-server mariadb-client
          valgrind man-db groff-base "$@")

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
