# Shell functions for driving the installer's dialogs under Xvfb (sourced
# after scripts/e2e-lib.sh by the installer's end-to-end tests and
# scripts/run-installer).

# The visible windows titled "<title> Setup" other than the full-screen backdrop.
setup_dialogs() {
    local w geometry
    for w in $(xdotool search --onlyvisible --name "^${SETUP_TITLE:-Plinkwell} Setup\$" 2>/dev/null); do
        geometry=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ { print $2 }')
        [ -n "$geometry" ] && [ "${geometry%x*}" -lt 1000 ] && echo "$w"
    done
    return 0
}

# setup_wait_dialog NOT...: waits for a dialog that is none of NOT and prints it.
setup_wait_dialog() {
    local end=$((SECONDS + E2E_TIMEOUT)) w n skip
    while :; do
        for w in $(setup_dialogs); do
            skip=0
            for n in "$@"; do [ "$w" = "$n" ] && skip=1; done
            [ $skip = 0 ] && { echo "$w"; return 0; }
        done
        [ $SECONDS -ge $end ] && return 1
        sleep 0.2
    done
}

# setup_press WINDOW KEY: activates the window and presses the key.
setup_press() {
    xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"
    sleep 0.3
    xdotool key "$2"
}

# setup_snapshot ROOT: one line per file and folder of the machine's drive
# C: (path and content hash), then the machine's registry, exported with its
# registry editor (REGEDIT as $SETUP_REGEDIT). The export passes through the
# machine's TEMP folder (in $SETUP_WINDIR, default WINNT) and is removed again.
setup_snapshot() {
    local root=$1 windir=${SETUP_WINDIR:-WINNT}
    (cd "$root/drives/c" && find . -mindepth 1 -printf '%y %p\n' | sort |
        while read -r kind path; do
            if [ "$kind" = f ]; then echo "f $path $(sha1sum <"$path" | cut -c1-40)"; else echo "$kind $path"; fi
        done)
    MACHINE_ROOT="$root" "$SETUP_REGEDIT" /E "C:\\$windir\\TEMP\\SNAPSHOT.REG" ||
        e2e_fail "REGEDIT /E failed"
    cat "$root/drives/c/$windir/TEMP/SNAPSHOT.REG"
    rm -f "$root/drives/c/$windir/TEMP/SNAPSHOT.REG"
}
