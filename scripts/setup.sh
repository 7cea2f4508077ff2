#!/usr/bin/env bash
# Installs, without prompts, every Debian package that the build, the demo,
# the tests and the Debian package (cpack) need, and the packages named as
# arguments. Does nothing when they are all present already. Runs apt-get
# as root, or through sudo; a user with neither is told what root must run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/lib/root.sh"

# file: tcl-dev brings dpkg-dev, whose dpkg-shlibdeps makes cpack's Debian
# package find its libraries' packages, and CPack then reads the library
# with the file program.
packages=(g++ cmake make tcl tcl-dev tcl-thread tcl8.6-tdbc unixodbc unixodbc-dev
          libsqliteodbc odbc-postgresql postgresql postgresql-client
          odbc-mariadb mariadb-server mariadb-client
          valgrind man-db groff-base file "$@")

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! can_be_root; then
    cat >&2 <<MSG
setup.sh: these Debian packages are missing: ${missing[*]}
Installing them needs root, and $(id -un) is neither root nor has sudo. As root, run
    apt-get update && apt-get install -y --no-install-recommends ${missing[*]}
then run this again (or run it as root, or have root install sudo for $(id -un)).
MSG
    exit 1
fi
as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
