#!/usr/bin/env bash
# Configures and builds as on a Debian 12 machine without Tk's development
# files (tk-dev): the build needs Tcl only. Where Tk's files are installed,
# they are hidden for the build alone, in a mount namespace of its own
# (unshare; needs root): Tk's headers leave /usr/include/tcl8.6, its
# tkConfig.sh folders are emptied and its libraries read as empty files.
# The machine's files are untouched.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-notk
"$top/scripts/setup.sh" util-linux

. "$top/scripts/lib/root.sh"
rm -rf "$build"
as_root unshare --mount sh -eu -c '
    top=$1 build=$2
    inc=/usr/include/tcl8.6
    if [ -d "$inc" ] && ls "$inc" | grep -q "^tk"; then
        copy=$(mktemp -d)
        cp -a "$inc/." "$copy/"
        rm -rf "$copy"/tk*
        mount --bind "$copy" "$inc"
    fi
    for dir in /usr/lib/tk8.6 /usr/lib/*/tk8.6 /usr/share/tcltk/tk8.6; do
        if [ -d "$dir" ]; then mount --bind "$(mktemp -d)" "$dir"; fi
    done
    for lib in /usr/lib/*/libtk*.so* /usr/lib/*/libtk*.a; do
        if [ -e "$lib" ]; then mount --bind /dev/null "$lib"; fi
    done
    if [ -e "$inc/tk.h" ]; then echo "Tk could not be hidden" >&2; exit 1; fi
    cmake -S "$top" -B "$build" >/dev/null
    cmake --build "$build" -j "$(nproc)" >/dev/null
' sh "$top" "$build"
test -f "$build/pelmara/pelmara.so"
echo "built without Tk: $build/pelmara/pelmara.so"
