#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB, in build-deb/ or $PELMARA_DEB_BUILD),
# checks it with lintian (fails on any error, prints the warnings), installs
# it with apt-get, checks that its copyright file holds the licence,
# license.terms, and that a fresh tclsh without TCLLIBPATH
# finds the package and runs a query on SQLite, shows the manual page with
# man, then removes the package again (also when a check fails).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMARA_DEB_BUILD:-$top/build-deb}
# lintian checks the package; dpkg-dev's dpkg-shlibdeps gives CPack the
# libraries the package depends on.
"$top/scripts/setup.sh" lintian dpkg-dev
. "$top/scripts/lib/root.sh"

if dpkg-query -W -f='${Status}' pelmara 2>/dev/null | grep -q "install ok installed"; then
    echo "a pelmara package is installed already; not replacing it" >&2
    exit 1
fi

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
(cd "$build" && rm -f pelmara_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/pelmara_*_amd64.deb)
echo "built $(basename "$deb")"
dpkg-deb --info "$deb" | grep -E "^ (Package|Version|Depends):"

# lintian: every error fails the check; the warnings are printed.
lint=$build/lintian.txt
if ! lintian --fail-on none "$deb" >"$lint" 2>"$lint.stderr"; then
    echo "lintian could not check $(basename "$deb"):" >&2
    cat "$lint.stderr" >&2
    exit 1
fi
echo "lintian: $(grep -c '^E:' "$lint" || true) errors, $(grep -c '^W:' "$lint" || true) warnings"
grep '^W:' "$lint" || true
if grep -q '^E:' "$lint"; then
    grep '^E:' "$lint" >&2
    echo "lintian found errors in $(basename "$deb")" >&2
    exit 1
fi

work=$(mktemp -d /tmp/pelmara-deb.XXXXXX)
chmod 755 "$work"
cleanup() {
    as_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q --purge pelmara >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
# apt's download user reads the file from a folder it may enter.
cp "$deb" "$work/"
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$work/$(basename "$deb")" >/dev/null
dpkg -L pelmara | grep -E "pelmara\.so|pkgIndex\.tcl|tdbcpelmara\.tcl|pelmara\.3tcl\.gz|/copyright|/changelog\.gz"
# The licence: license.terms whole, as the text of the copyright file's
# License paragraph (each line indented by a space, an empty one " .").
copyright=/usr/share/doc/pelmara/copyright
sed -n '/^License: TCL$/,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//' | cmp -s - "$top/license.terms" ||
    { echo "$copyright does not hold license.terms" >&2; exit 1; }
echo "licence: $copyright holds license.terms"

# A fresh tclsh with nothing pointing at the build, and an empty ODBC
# configuration of its own: the connection string names the driver's file.
mkdir -p "$work/odbc"
touch "$work/odbc/odbcinst.ini" "$work/odbc/odbc.ini" "$work/odbc/user.ini"
driver=$(ls /usr/lib/*/odbc/libsqlite3odbc.so | head -n 1)
result=$(cd "$work" && env -u TCLLIBPATH -u LD_PRELOAD HOME="$work/odbc" ODBCSYSINI="$work/odbc" \
    ODBCINI="$work/odbc/user.ini" tclsh <<TCL
puts "pelmara [package require pelmara] from [file dirname [lindex [package ifneeded pelmara [package require pelmara]] end-1]]"
odbc_connect db "DRIVER=$driver;Database=$work/check.db"
db execdirect {create table t(id integer, name text)}
db execdirect {insert into t values (?, ?)} 1 packaged
rename db {}
package require tdbc::pelmara
tdbc::pelmara::connection create tdb "DRIVER=$driver;Database=$work/check.db"
puts "tdbc::pelmara [package require tdbc::pelmara]: [tdb allrows {select name from t}]"
tdb close
odbc_connect db "DRIVER=$driver;Database=$work/check.db"
puts "[db execdirect {select id, name from t}] \$sqlres(1,1) \$sqlres(1,2)"
rename db {}
TCL
)
echo "$result"
expected="1 2 1 packaged"
if [ "$(echo "$result" | tail -n 1)" != "$expected" ]; then
    echo "the installed package did not give \"$expected\"" >&2
    exit 1
fi
case $(echo "$result" | head -n 1) in
"pelmara "*" from /usr/lib/tcltk/"*) ;;
*) echo "the package was not loaded from /usr/lib/tcltk" >&2; exit 1 ;;
esac
case $(echo "$result" | sed -n 2p) in
"tdbc::pelmara "*": {name packaged}") ;;
*) echo "the installed TDBC driver did not read the row back" >&2; exit 1 ;;
esac
MANWIDTH=80 man -P cat pelmara | head -n 12
man -w pelmara
man -w tdbc_pelmara
