#!/usr/bin/env bash
# Prints the install prefix of a Tcl 8.6 for 64-bit Windows (tclsh86t.exe,
# tcl86t.dll, tclstub86.a, tclConfig.sh), cross-built with MinGW-w64 when it
# is not there yet: into build-windows/tcl, or the folder given.
#
# The sources are those of Debian's package tcl8.6 of the machine's own
# release, the Tcl the Linux build uses, fetched by scripts/lib/debian-source.sh
# with apt state of its own beside the install folder (apt/, src/). The
# Thread package (Debian's tcl-thread) is cross-built the same way when its
# sources can be fetched; without it the thread tests use the build's
# stand-in for the few Thread commands they need (tests/threadhelper).
# Everything but the prefix goes to stderr.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
tcl=${1:-$top/build-windows/tcl}
mkdir -p "$tcl"
tcl=$(cd "$tcl" && pwd)
work=$(dirname "$tcl")
host=x86_64-w64-mingw32
"$top/scripts/setup.sh" dpkg-dev ca-certificates debian-archive-keyring mingw-w64 g++-mingw-w64-x86-64 >&2

. "$top/scripts/lib/debian-source.sh"
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-stable}")

build_tcl() {
    local dir
    dir=$(unpack "$(fetch_source tcl8.6 "$suite")")
    (cd "$dir/win" && ./configure --host=$host --enable-threads --enable-64bit --prefix="$tcl" >/dev/null &&
        make -j "$(nproc)" >/dev/null && make install >/dev/null)
}

# Thread 2 for Tcl 8.6, where its sources can be fetched.
build_thread() {
    local tarball dir
    tarball=$(fetch_source tcl-thread "$suite") || return 1
    dir=$(unpack "$tarball")
    (cd "$dir" && ./configure --host=$host --enable-threads --enable-64bit --with-tcl="$tcl/lib" \
        --prefix="$tcl" >/dev/null && make -j "$(nproc)" >/dev/null && make install >/dev/null)
}

if ! ls "$tcl"/bin/tclsh86*.exe >/dev/null 2>&1; then
    build_tcl >&2
    if ! build_thread >&2; then
        echo "no Thread package for the Windows Tcl: the tests use their stand-in for its commands" >&2
    fi
fi
echo "$tcl"
