# debian-source.sh --
#
#	Sourced by the scripts that build a Tcl from the sources of Debian's
#	packages (tcl9.sh, windows-tcl.sh). The URI of the Debian archive is
#	the machine's own, read from its apt sources; apt runs with state of
#	its own under $work/apt and unpacks into $work/src, so the machine's
#	apt configuration is untouched. What is fetched is checked as apt
#	checks the machine's own packages: the suite's index against the
#	Debian archive's signing keys (the keyring of debian-archive-keyring,
#	which the callers install), every file against the index's hashes.
#	The caller sets work (a folder it owns) before calling; everything
#	but the results goes to stderr.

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

# The keyring that signs the Debian archive's suites.
debian_keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# Fetches the sources of a Debian source package of a suite (default sid)
# into $work/src, with apt's state kept under $work/apt. The .dsc and the
# Debian diff may be missing from the archive while the upstream tarball is
# there (apt checks its hash against the signed index): only the tarball
# is needed. Prints its path, or fails.
fetch_source() {
    local package=$1 suite=${2:-sid} apt=$work/apt
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts" "$work/src"
    [ -f "$debian_keyring" ] || { echo "no Debian archive keyring ($debian_keyring)" >&2; return 1; }
    if ! grep -qs "signed-by=$debian_keyring" "$apt/parts/$suite.list"; then
        local uri
        uri=$(debian_uri)
        [ -n "$uri" ] || { echo "no Debian archive in the machine's apt sources" >&2; return 1; }
        echo "deb-src [signed-by=$debian_keyring] $uri $suite main" > "$apt/parts/$suite.list"
        rm -rf "$apt/lists"
        mkdir -p "$apt/lists/partial"
    fi
    local opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/parts"
                -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root)
    if [ -z "$(ls "$apt/lists" | grep "_dists_${suite}_.*Sources")" ]; then
        apt-get "${opts[@]}" -q update >&2 && [ -n "$(ls "$apt/lists" | grep "_dists_${suite}_.*Sources")" ] ||
            { echo "the signed index of suite $suite could not be read" >&2; return 1; }
    fi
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
