#!/usr/bin/env bash
# The Windows build, checked under Wine: installs MinGW-w64 and Wine,
# cross-builds Tcl 8.6 for 64-bit Windows from Debian's sources into
# build-windows/tcl (once; scripts/lib/windows-tcl.sh), builds pelmara.dll into
# build-windows/, checks that it exports Pelmara_Init alone and needs no
# MinGW runtime DLL, packs build-windows/pelmara-<version>-win64.zip (with
# its README.txt and the licence), and runs the test suite under Wine on
# SQLite and the fault driver, one of whose tests unpacks the zip into a
# clean folder and loads the package from there alone; ends with
# the suite's "N passed, N failed" line. Extra arguments go to tcltest.
#
# Wine 8's odbc32.dll hands every call to the host's unixODBC: the Windows
# tclsh reaches the Linux SQLite driver and the Linux build of the fault
# driver (build/, made here too). unixODBC reads the environment that Wine
# started with, so the private ODBC configuration is set here, before wine
# starts: build-windows/odbc, which the fixture fills (PELMARA_ODBC_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$top/build-windows
host=x86_64-w64-mingw32
"$top/scripts/setup.sh" mingw-w64 g++-mingw-w64-x86-64 wine wine64 zip
tcl=$("$top/scripts/lib/windows-tcl.sh" "$work/tcl")

# The Linux build: the fault driver that the tests reach through Wine.
"$top/scripts/build.sh" >/dev/null

cmake -S "$top" -B "$work" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" -DPELMARA_TCL_PREFIX="$tcl" >/dev/null
cmake --build "$work" -j "$(nproc)" >/dev/null
. "$work/tcl.env"
dll=$(ls "$work"/pelmara/*pelmara.dll)

# One export, and among the imports only Windows' own DLLs.
dump=$("$host-objdump" -p "$dll")
exports=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[/ && NR > 1 { print $NF }')
imports=$(echo "$dump" | awk '/DLL Name:/ { print $3 }' | sort -u | tr '\n' ' ')
echo "$(basename "$dll"): exports $exports; imports $imports"
[ "$exports" = "Pelmara_Init" ] || { echo "$(basename "$dll") must export Pelmara_Init alone" >&2; exit 1; }
for i in $imports; do
    case ${i,,} in
    kernel32.dll|msvcrt.dll|odbc32.dll|user32.dll|advapi32.dll|api-ms-win-*) ;;
    *) echo "$(basename "$dll") needs $i, which Windows does not have" >&2; exit 1 ;;
    esac
done

# The package: the DLL, pkgIndex.tcl, the TDBC driver, the manuals, the note on installing
# (packaging/windows/README.txt) and the licence, the texts with Windows'
# line ends.
version=$(sed -n 's/^package ifneeded.*//; s/.*} \$dir \([0-9.]*\)$/\1/p' "$work/pelmara/pkgIndex.tcl")
pkg=$work/zip/pelmara$version
rm -rf "$work/zip" && mkdir -p "$pkg"
cp "$dll" "$work/pelmara/pkgIndex.tcl" "$work/pelmara/tdbcpelmara.tcl" "$pkg/"
for page in pelmara tdbc_pelmara; do
    MANWIDTH=80 man -P cat -l "$top/doc/$page.n" 2>/dev/null | col -b | sed 's/$/\r/' > "$pkg/$page.txt"
done
sed "s/@VERSION@/$version/g; s/\$/\r/" "$top/packaging/windows/README.txt" > "$pkg/README.txt"
sed 's/$/\r/' "$top/license.terms" > "$pkg/license.terms"
zip=$work/pelmara-$version-win64.zip
rm -f "$zip"
(cd "$work/zip" && zip -q -r "$zip" "pelmara$version")
echo "packed $(basename "$zip"): $(unzip -Z1 "$zip" | tr '\n' ' ')"
# The licence is in the package, whole.
unzip -p "$zip" "pelmara$version/license.terms" | tr -d '\r' | cmp -s - "$top/license.terms" ||
    { echo "$(basename "$zip") lacks license.terms as in the sources" >&2; exit 1; }
echo "licence: pelmara$version/license.terms in $(basename "$zip")"

# Wine with a prefix of its own, quiet, and the private ODBC configuration.
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1 || true
odbc=$work/odbc
rm -rf "$odbc" && mkdir -p "$odbc"
export PELMARA_ODBC_DIR=$odbc ODBCSYSINI=$odbc ODBCINI=$odbc/user.ini HOME=$odbc
export FAULT_LOG=$odbc/fault.log PELMARA_HOST_BUILD=$top/build PELMARA_BUILD=$work
# The zip, which a test unpacks into a clean folder and loads from there.
export PELMARA_WINDOWS_ZIP=$zip
unset ODBCINSTINI SYSODBCINI SYSODBCINSTINI PELMARA_PG_PORT PELMARA_MARIADB_PORT TCLLIBPATH 2>/dev/null || true
cd "$work"
status=0
wine "$PELMARA_TCL_SHELL" "$top/tests/all.tcl" "$@" 2>&1 | tr -d '\r' || status=$?
exit $status
