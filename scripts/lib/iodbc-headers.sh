#!/usr/bin/env bash
# Puts iODBC's development files into DIR/iodbc-dev (DIR is a build folder),
# for a build against iODBC (cmake -DPELMARA_ODBC=iodbc): Debian's
# libiodbc2-dev cannot be installed beside unixodbc-dev, so its package is
# downloaded and unpacked there instead. Installs the runtime, libiodbc2,
# as usual. Does nothing when the files are there already.
#   iodbc-headers.sh DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:?build folder}
"$top/scripts/setup.sh" libiodbc2
dest=$dir/iodbc-dev
[ -f "$dest/usr/include/iodbc/sql.h" ] && exit 0
mkdir -p "$dir"
download=$(mktemp -d)
trap 'rm -rf "$download"' EXIT
# apt's download user must be able to write the folder.
chmod 777 "$download"
if ! (cd "$download" && apt-get download -q libiodbc2-dev >/dev/null 2>&1); then
    # No package lists yet (a fresh machine whose packages were all there).
    . "$top/scripts/lib/root.sh"
    as_root apt-get update -q >/dev/null
    (cd "$download" && apt-get download -q libiodbc2-dev >/dev/null)
fi
dpkg -x "$download"/libiodbc2-dev_*.deb "$dest"
echo "iODBC headers in $dest/usr/include/iodbc"
