#!/usr/bin/env bash
# The installer's wizard under a headless X server: the backdrop, welcome,
# begin (the picture button pressed with the mouse), a changed destination
# in the path dialog, the disk-space dialog for a drive that is too small
# (Change Drive, then a roomy drive), and on to the copy dialog.
set -euo pipefail
source "$PW_SOURCE_DIR/scripts/e2e-lib.sh"

INSTALLER=${1:?usage: $0 PATH-TO-installer}
SHOTS=${PW_BINARY_DIR:-.}/screenshots

e2e_init installer-wizard
E2E_NO_TRAY=1 e2e_start_display 1024x768
mkdir -p "$SHOTS"

# The machine: C: roomy, D: with 1000 bytes free, the source on C:\SETUP.
export MACHINE_ROOT="$E2E_DIR/machine"
mkdir -p "$MACHINE_ROOT"
cat >"$MACHINE_ROOT/machine.ini" <<'EOF'
[Environment]
TMP=C:\WINNT\TEMP
[Drive C]
FreeBytes=50000000
ClusterSize=4096
[Drive D]
FreeBytes=1000
ClusterSize=4096
EOF
mkdir -p "$MACHINE_ROOT/drives/c/SETUP" "$MACHINE_ROOT/drives/c/WINNT" "$MACHINE_ROOT/drives/d"
head -c 20000 /dev/zero >"$MACHINE_ROOT/drives/c/SETUP/PLINKWEL.EXE"
head -c 3000 /dev/zero >"$MACHINE_ROOT/drives/c/SETUP/README.TXT"
cat >"$MACHINE_ROOT/drives/c/WINNT/SETUP.LST" <<'EOF'
[Setup]
Title=Plinkwell
AppExe=PLINKWEL.EXE
DefaultDir=D:\Plinkwell
[Files]
File1=1,,PLINKWEL.EXE,PLINKWEL.EXE,$(AppPath),,,1/1/1998,20000,1.0.0.0
File2=1,,README.TXT,README.TXT,$(AppPath),,,1/1/1998,3000
EOF
: >"$MACHINE_ROOT/drives/c/SETUP.LOG"
printf '#!/bin/sh\necho "$@" >>"%s/removal-args"\n' "$E2E_DIR" >"$MACHINE_ROOT/drives/c/ST4UNST.EXE"
chmod +x "$MACHINE_ROOT/drives/c/ST4UNST.EXE"

export PLATFORM_TRACE="$E2E_DIR/trace"
export MSGBOX_TRANSCRIPT="$E2E_DIR/boxes"
export MSGBOX_ANSWERS="$E2E_DIR/answers"
# Yes to create D:\Plinkwell, Yes to create C:\Plinkwell; then whatever the
# copy phase asks: Cancel to leave and Yes to the question.
printf '%s\n' Yes Yes Cancel Yes >"$MSGBOX_ANSWERS"

# twips to pixels at the display's resolution (Qt's logical DPI of Xvfb).
DPI=96
px() { echo $((($1 * DPI + 720) / 1440)); }

# Every top-level window the run makes, with its size (the copy dialog is up
# only as long as the copy phase runs).
e2e_bg xev xev -root -event substructure
sleep 0.3
e2e_bg installer "$INSTALLER" 'C:\SETUP' 'C:\SETUP.LOG' 'C:\ST4UNST.EXE'
PID=$E2E_LAST_PID

# window_of SIZE: the visible window of that client size (WxH pixels).
window_of() {
    local w g
    for w in $(xdotool search --onlyvisible --name '^Plinkwell Setup$' 2>/dev/null); do
        g=$(xdotool getwindowgeometry "$w" 2>/dev/null | sed -n 's/.*Geometry: //p')
        [ "$g" = "$1" ] && { echo "$w"; return 0; }
    done
    return 1
}
wait_dialog() {
    local end=$((SECONDS + E2E_TIMEOUT))
    until window_of "$1"; do
        kill -0 "$PID" 2>/dev/null || e2e_fail "installer ended waiting for $2: $(cat "$E2E_DIR/installer.log")"
        [ $SECONDS -ge $end ] && e2e_fail "no $2 dialog ($1)"
        sleep 0.1
    done
}
# click_at WINDOW X Y: a left click at twips (X, Y) of the window's client area.
click_at() {
    xdotool mousemove --window "$1" "$(px "$2")" "$(px "$3")" click 1
}

# type_path DIALOG TEXT: the path dialog's text box replaced by TEXT, then OK.
type_path() {
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    click_at "$1" 2970 1200  # into the text box
    sleep 0.2
    xdotool key ctrl+a
    xdotool type --delay 20 "$2"
    sleep 0.2
    click_at "$1" $((4170 + 780)) $((1890 + 210))  # OK
    e2e_wait sh -c "! xdotool search --onlyvisible --name '^Change Directory$'" ||
        e2e_fail "path dialog stayed for $2: $(cat "$MSGBOX_TRANSCRIPT" 2>/dev/null)"
}
path_dialog() {
    e2e_wait_window --onlyvisible --name '^Change Directory$' || e2e_fail "no path dialog"
}
# The begin dialog's controls.
change_directory() { click_at "$1" $((135 + 4905 + 1155)) $((2010 + 195 + 195)); }
press_picture() { click_at "$1" $((510 + 270)) $((1005 + 270)); }

# Welcome (6435 x 3255 twips) over the backdrop; OK is the left of the
# centred pair.
WELCOME=$(wait_dialog "$(px 6435)x$(px 3255)" welcome)
sleep 0.3
e2e_shot "$SHOTS/installer-e2e-welcome.png"
click_at "$WELCOME" $(((6435 - 1440 * 5 / 2) / 2 + 720)) $((2655 + 210))

# Begin (7545 x 3540) with the default directory D:\Plinkwell\; Change
# Directory opens the path dialog, where the destination becomes D:\Plinkwell
# (typed, created on the question's Yes).
BEGIN=$(wait_dialog "$(px 7545)x$(px 3540)" begin)
sleep 0.3
e2e_shot "$SHOTS/installer-e2e-begin.png"
change_directory "$BEGIN"
PATHDLG=$(path_dialog)
sleep 0.3
e2e_shot "$SHOTS/installer-e2e-path.png"
type_path "$PATHDLG" 'D:\Plinkwell\Player'

# The picture button, pressed with the mouse: D: has 1000 bytes free, so the
# disk-space dialog lists C: (the temporary drive) and D:; Change Drive.
sleep 0.3
press_picture "$BEGIN"
SPACE=$(wait_dialog "$(px 5355)x$(px $((1224 + 346 * 2 + 420 + 1050)))" disk-space)
sleep 0.3
e2e_shot "$SHOTS/installer-e2e-diskspace.png"
click_at "$SPACE" $((192 + 780)) $((1224 + 346 * 2 + 420 + 210))

# Back on a new begin dialog: a destination on the roomy C:, then the
# picture button again, on to the copy dialog.
BEGIN=$(wait_dialog "$(px 7545)x$(px 3540)" "second begin")
sleep 0.3
change_directory "$BEGIN"
PATHDLG=$(path_dialog)
sleep 0.3
type_path "$PATHDLG" 'C:\Plinkwell'
sleep 0.3
press_picture "$BEGIN"
e2e_wait_gone "$PID" || e2e_fail "installer did not end"
wait "$PID" || true

# What the run asked, in order.
boxes() { cut -f4 "$MSGBOX_TRANSCRIPT"; }
boxes | grep -n . >"$E2E_DIR/asked"
grep -q '^1:The destination directory:\\n\\nD:\\\\Plinkwell\\\\Player\\\\\\n\\ndoes not exist' \
    "$E2E_DIR/asked" || e2e_fail "first question: $(cat "$E2E_DIR/asked")"
grep -q '^2:The destination directory:\\n\\nC:\\\\Plinkwell\\\\\\n\\ndoes not exist' \
    "$E2E_DIR/asked" || e2e_fail "second question: $(cat "$E2E_DIR/asked")"
# The copy dialog (5910 x 1830 twips) was shown, and the copy phase began
# after it: the log was enabled.
# mapped_windows W H: the windows of that size that were created and mapped
# (xev writes one event a paragraph).
mapped_windows() {
    awk -v size="width $1, height $2\n" 'BEGIN { RS = "" }
        /^CreateNotify/ && index($0, size) { match($0, /window 0x[0-9a-f]+, \(/);
            made[substr($0, RSTART + 7, RLENGTH - 10)] = 1 }
        /^MapNotify/ { n = split($0, part, "window "); w = part[n]; sub(/,.*/, "", w)
            if (w in made) print w }' "$E2E_DIR/xev.log"
}
[ -n "$(mapped_windows "$(px 5910)" "$(px 1830)")" ] || e2e_fail "no copy dialog was shown"
grep -q $'^log\tEnableLogging\t' "$PLATFORM_TRACE" || e2e_fail "the copy phase never began"
# One disk-space dialog only: C: was roomy.
[ "$(mapped_windows "$(px 5355)" "$(px 3386)" | wc -l)" = 1 ] || e2e_fail "disk-space dialogs"
[ -z "$(mapped_windows "$(px 5355)" "$(px 3040)")" ] || e2e_fail "a disk-space dialog for C:"
e2e_log "boxes: $(cut -f1-3 "$MSGBOX_TRANSCRIPT" | tr '\t\n' ' |')"
e2e_log "ok"
