#!/usr/bin/env bash
# Prints the install prefix of a Tcl 9 with its tclsh9.0, building it first
# when it is not there yet: into build-tcl9/tcl, or the folder given.
#
# Debian 12 has no Tcl 9: it is built from the sources of Debian's package
# tcl9.0 (suite sid), fetched by scripts/lib/debian-source.sh with apt state of
# its own beside the install folder (apt/, src/). The Thread package for
# Tcl 9 (Debian's tclthread3) is built the same way when its sources can be
# fetched; without it the tests use a stand-in for the few Thread commands
# they need (tests/threadhelper).
# Everything but the prefix goes to stderr.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
tcl=${1:-$top/build-tcl9/tcl}
mkdir -p "$tcl"
tcl=$(cd "$tcl" && pwd)
work=$(dirname "$tcl")
"$top/scripts/setup.sh" dpkg-dev ca-certificates debian-archive-keyring >&2

. "$top/scripts/lib/debian-source.sh"

build_tcl() {
    local dir
    dir=$(unpack "$(fetch_source tcl9.0)")
    (cd "$dir/unix" && ./configure --enable-threads --prefix="$tcl" >/dev/null &&
        make -j "$(nproc)" >/dev/null && make install >/dev/null)
}

# Thread 3 for Tcl 9, where its sources can be fetched.
build_thread() {
    local tarball dir
    tarball=$(fetch_source tclthread3) || return 1
    dir=$(unpack "$tarball")
    (cd "$dir" && ./configure --with-tcl="$tcl/lib" --prefix="$tcl" >/dev/null &&
        make -j "$(nproc)" >/dev/null && make install >/dev/null)
}

if [ ! -x "$tcl/bin/tclsh9.0" ]; then
    build_tcl >&2
    if ! build_thread >&2; then
        echo "no Thread package for Tcl 9: the tests use their stand-in for its commands" >&2
    fi
fi
echo "$tcl"
