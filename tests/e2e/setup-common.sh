# Shell functions for driving the installer's dialogs under Xvfb (sourced
# after scripts/e2e-lib.sh by the installer's end-to-end tests and
# scripts/run-installer).

# The visible windows titled "<title> Setup" other than the full-screen backdrop.
setup_dialogs() {
    local w geometry
    for w in $(xdotool search --onlyvisible --name "^${SETUP_TITLE:-Plinkwell} Setup\$" 2>/dev/null); do
        geometry=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ { print $2 }') || geometry=""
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

# setup_is_modal WINDOW: the window is modal (a box or a wizard dialog, not
# the modeless status window or copy dialog).
setup_is_modal() {
    xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_MODAL
}

# setup_wait_modal NOT...: waits for a modal setup window that is none of NOT.
setup_wait_modal() {
    local end=$((SECONDS + E2E_TIMEOUT)) w n skip
    while :; do
        for w in $(setup_dialogs); do
            skip=0
            for n in "$@"; do [ "$w" = "$n" ] && skip=1; done
            [ $skip = 0 ] && setup_is_modal "$w" && { echo "$w"; return 0; }
        done
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
}

# setup_painted WINDOW [FILE]: the window, as the screen shows it, has more
# than a few colours (drawn, not only mapped); the screen goes to FILE.
setup_painted() {
    local geometry colours shot=${2:-$E2E_DIR/painted.png}
    geometry=$(xdotool getwindowgeometry "$1" 2>/dev/null |
        awk '/Position/ { split($2, p, ","); x = p[1]; y = p[2] } /Geometry/ { print $2 "+" x "+" y }')
    [ -n "$geometry" ] || return 1
    import -window root "$shot" 2>/dev/null || return 1
    colours=$(convert "$shot" -crop "$geometry" -format %k info: 2>/dev/null) || return 1
    [ "${colours:-0}" -gt 8 ]
}

# setup_shot_painted WINDOW FILE: waits until the window is painted; FILE is
# the screen then.
setup_shot_painted() {
    e2e_wait setup_painted "$1" "$2"
}

# setup_start_wm: a light window manager (openbox) when one is installed, so
# dialogs have their captions and frames as on a desktop.
setup_start_wm() {
    command -v openbox >/dev/null 2>&1 || return 0
    e2e_bg openbox openbox --sm-disable
    e2e_wait setup_wm_running || e2e_log "openbox did not come up"
}
setup_wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# setup_hold_shot WINDOW FILE: a screenshot of the window once it is painted,
# however briefly it is up: its program is stopped for each look and goes on
# between looks until the window shows its drawing. False when the window
# went before it was painted.
setup_hold_shot() {
    local w=$1 file=$2 pid i
    pid=$(xdotool getwindowpid "$w" 2>/dev/null) || return 1
    for i in $(seq 1 200); do
        kill -STOP "$pid" 2>/dev/null || return 1
        if setup_painted "$w" "$file"; then
            kill -CONT "$pid"
            return 0
        fi
        kill -CONT "$pid"
        xdotool getwindowname "$w" >/dev/null 2>&1 || return 1
        sleep 0.02
    done
    return 1
}

# setup_follow PID PREFIX NOT...: until the process PID ends, takes a
# screenshot of every new setup window (titled "<title> Setup", or one of
# $SETUP_FOLLOW_TITLES, an alternation) (PREFIX-<n>.png, n from 1) once it is
# painted, the short-lived status window and copy dialog included, and then
# calls setup_on_box WINDOW for each modal one (a box) that is none of NOT;
# setup_on_box answers it. Prints each screenshot's file name.
setup_follow() {
    local pid=$1 prefix=$2 seen w n=0 geometry
    shift 2
    seen=" $* "
    while kill -0 "$pid" 2>/dev/null; do
        # One search a round, so that a window up for moments is still seen.
        for w in $(xdotool search --onlyvisible --name "^(${SETUP_FOLLOW_TITLES:-${SETUP_TITLE:-Plinkwell} Setup})\$" 2>/dev/null); do
            case "$seen" in *" $w "*) continue ;; esac
            seen+="$w "
            # A window gone since the search has no geometry: not an error.
            geometry=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ { print $2 }') || geometry=""
            [ -n "$geometry" ] && [ "${geometry%x*}" -lt 1000 ] || continue
            n=$((n + 1))
            setup_hold_shot "$w" "$prefix-$n.png" && echo "$prefix-$n.png"
            if setup_is_modal "$w"; then
                setup_on_box "$w"
            fi
        done
    done
}
