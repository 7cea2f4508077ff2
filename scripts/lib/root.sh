# root.sh --
#
#	Sourced by the scripts that change the machine: setup.sh installs
#	packages, check-deb.sh installs and removes the package it built,
#	check-no-tk.sh hides Tk's files in a mount namespace of its own,
#	iodbc-headers.sh reads the package lists when there are none. A
#	command runs as root directly when the script runs as root, else
#	through sudo; without either, the script says what to do instead.

# can_be_root --
#	Succeeds when commands can run as root: as root itself, or with sudo.
can_be_root() {
    [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null 2>&1
}

# as_root command ?argument ...? --
#	Runs the command as root, or fails with a message that names it.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        # The program's name, past env and its settings.
        local word program=$1
        for word in "$@"; do
            case $word in env | -* | *=*) ;; *) program=$word; break ;; esac
        done
        {
            echo "$(basename "$0"): running $program needs root, and $(id -un) is neither root nor has sudo."
            echo "Run $(basename "$0") as root, or have root install sudo (apt-get install sudo) and give $(id -un) the right to use it."
        } >&2
        return 1
    fi
}
