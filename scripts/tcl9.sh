#!/usr/bin/env bash
# Prints the install prefix of a Tcl 9 with its tclsh9.0, building it first
# when it is not there yet: into build-tcl9/tcl, or the folder given.
#
# Debian 12 has no Tcl 9: it is built from the sources of Debian's package
# tcl9.0 (suite sid). The URI of the Debian archive is the machine's own,
# read from its apt sources; apt runs with state of its own beside the
# install folder (apt/, src/), so the machine's apt configuration is
# untouched. The Thread package for Tcl 9 (Debian's tclthread3) is built the
# same way when its sources can be fetched; without it the tests use a
# stand-in for the few Thread commands they need (tests/threadhelper).
# Everything but the prefix goes to stderr.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tcl=${1:-$top/build-tcl9/tcl}
mkdir -p "$tcl"
tcl=$(cd "$tcl" && pwd)
work=$(dirname "$tcl")
"$top/scripts/setup.sh" dpkg-dev ca-certificates >&2

# The first URI of the machine's Debian archive (not its security archive),
# from deb822 .sources files or one-line .list files.
debian_uri() {
    local files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
    for f in "${files[@]}"; do
        [ -f "$f" ] || continue
        case $f in
        *.sources) awk 'tolower($1) == "uris:" { for (i = 2; i <= NF; i++) print $i }' "$f" ;;
        *) awk '$1 == "deb" || $1 == "deb-src" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) { print $i; break } }' "$f" ;;
        esac
    done | grep -v -e security -e '^cdrom:' | head -n 1
}

# Fetches the sources of a Debian source package from sid into $work/src,
# with apt's state kept under $work/apt. The .dsc and the Debian diff may
# be missing from the archive while the upstream tarball is there (apt checks
# its hash): only the tarball is needed. Prints its path, or fails.
fetch_source() {
    local package=$1 apt=$work/apt
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts" "$work/src"
    if [ ! -f "$apt/parts/sid.list" ]; then
        local uri
        uri=$(debian_uri)
        [ -n "$uri" ] || { echo "no Debian archive in the machine's apt sources" >&2; return 1; }
        echo "deb-src [trusted=yes] $uri sid main" > "$apt/parts/sid.list"
    fi
    local opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/parts"
                -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root)
    [ -n "$(ls "$apt/lists" | grep Sources)" ] || apt-get "${opts[@]}" -q update >&2
    (cd "$work/src" && apt-get "${opts[@]}" -q source --download-only "$package" >&2) || true
    local tarball
    tarball=$(ls -t "$work/src/${package}"_*.orig.tar.* 2>/dev/null | head -n 1)
    [ -n "$tarball" ] || { echo "the sources of $package could not be fetched" >&2; return 1; }
    echo "$tarball"
}

# Unpacks a tarball into its own folder under $work/src; prints the folder.
unpack() {
    local tarball=$1 dir
    dir=$work/src/$(basename "$tarball" | sed 's/\.orig\.tar\..*//')
    rm -rf "$dir" && mkdir -p "$dir"
    tar -xf "$tarball" -C "$dir" --strip-components=1
    echo "$dir"
}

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
