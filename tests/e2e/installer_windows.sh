#!/usr/bin/env bash
# The installer's windows as a window manager (openbox) shows them: the
# window class, the title-bar functions of the fixed dialogs and of the
# remote server dialog, a minimised dialog that comes back, message boxes
# answered by their accelerator keys, the copy dialog painted at its first
# file, and no picture of a closed box left on it while a file is copied.
#   installer_windows.sh INSTALLER
set -euo pipefail
source "$PW_SOURCE_DIR/scripts/e2e-lib.sh"

INSTALLER=${1:?usage: $0 PATH-TO-installer}
SHOTS=${PW_BINARY_DIR:-.}/screenshots
export TZ=UTC

e2e_init installer-windows
E2E_NO_TRAY=1 e2e_start_display 1024x768
mkdir -p "$SHOTS"
command -v openbox >/dev/null || e2e_fail "openbox is not installed (scripts/bootstrap)"
source "$PW_SOURCE_DIR/tests/e2e/setup-common.sh"
setup_start_wm
setup_wm_running || e2e_fail "the window manager did not start"

# The file copied first is large enough that its copy takes a moment, so the
# run can be held (SIGSTOP) while it copies and the screen looked at.
BIG_MB=256

# make_machine NAME [INSTALLED]: a machine whose C:\SRC holds the source and
# SETUP.LST lists BIG.DAT and a remote server SRV.QXR without its address and
# protocol; INSTALLED=1 puts an older BIG.DAT in the destination already.
make_machine() {
    local root="$E2E_DIR/$1"
    local c="$root/drives/c"
    mkdir -p "$c/WINNT/SYSTEM32" "$c/SRC" "$root/drives/e"
    cat >"$root/machine.ini" <<'EOF'
[Drive E]
[Drive C]
Label=SYSTEM
[Drive A]
Type=removable
Ready=0
EOF
    truncate -s "${BIG_MB}M" "$c/SRC/BIG.DAT"
    printf 'srv\n' >"$c/SRC/SRV.QXR"
    cat >"$c/WINNT/SETUP.LST" <<EOF
[Setup]
Title=Plinkwell
AppExe=BIG.DAT
DefaultDir=C:\\Plinkwell
Protocol1=ncacn_ip_tcp,TCP/IP
[Files]
File1=1,,BIG.DAT,BIG.DAT,\$(AppPath),,,1/1/2030,$((BIG_MB * 1048576))
File2=1,,SRV.QXR,SRV.QXR,\$(AppPath),\$(REMOTE),,1/1/2030,4
Remote2=,,1
EOF
    : >"$c/SETUP.LOG"
    printf '#!/bin/sh\nexit 0\n' >"$c/ST4UNST.EXE"
    chmod +x "$c/ST4UNST.EXE"
    if [ "${2:-0}" = 1 ]; then
        mkdir -p "$c/Plinkwell"
        printf 'older\n' >"$c/Plinkwell/BIG.DAT"
        touch -d 2000-01-01 "$c/Plinkwell/BIG.DAT"
    fi
    echo "$root"
}

# start_installer ROOT: the installer started as a Windows program is, its
# first argument the Windows path it was found at.
start_installer() {
    export MACHINE_ROOT=$1
    export MSGBOX_TRANSCRIPT="$1/boxes"
    unset MSGBOX_ANSWERS
    e2e_bg installer bash -c 'exec -a "C:\\SRC\\INSTALL.EXE" "$0" "$@"' "$INSTALLER" \
        'C:\SRC' 'C:\SETUP.LOG' 'C:\ST4UNST.EXE'
    PID=$E2E_LAST_PID
}

# wait_box TITLE NOT: waits for a shown window titled TITLE other than NOT
# and the dialogs under it, and prints it.
wait_box() {
    local end=$((SECONDS + E2E_TIMEOUT)) w d skip
    while :; do
        for w in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
            skip=0
            for d in "${@:2}"; do [ "$w" = "$d" ] && skip=1; done
            [ $skip = 0 ] && [ "$(xdotool getwindowgeometry "$w" | awk '/Geometry/ { print $2 }')" != 1024x768 ] &&
                { echo "$w"; return 0; }
        done
        [ $SECONDS -ge $end ] && return 1
        sleep 0.2
    done
}

# copy_dialog: waits for the copy dialog (5910 x 1830 twips) and prints it.
copy_dialog() {
    local end=$((SECONDS + E2E_TIMEOUT)) w
    while :; do
        for w in $(setup_dialogs); do
            [ "$(xdotool getwindowgeometry "$w" | awk '/Geometry/ { print $2 }')" = 394x122 ] &&
                { echo "$w"; return 0; }
        done
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
}

# motif WINDOW: the window's Motif hints as "flags functions decorations".
motif() {
    xprop -id "$1" _MOTIF_WM_HINTS | sed -n 's/.*= //p' | awk -F', ' '{ print $1, $2, $3 }'
}

# hold_while_copying FILE: stops the installer as soon as FILE (the copy's
# destination or temporary file, a glob) is being written.
hold_while_copying() {
    local end=$((SECONDS + E2E_TIMEOUT)) f size
    while :; do
        for f in $1; do
            size=$(stat -c %s "$f" 2>/dev/null || echo 0)
            if [ "$size" -gt 0 ] && [ "$size" -lt $((BIG_MB * 1048576)) ]; then
                kill -STOP "$PID"
                return 0
            fi
        done
        kill -0 "$PID" 2>/dev/null || e2e_fail "the installer ended before copying $1"
        [ $SECONDS -ge $end ] && e2e_fail "no copy into $1"
        sleep 0.005
    done
}

# dialog_shot WINDOW FILE: the screen's part under the window's frame.
dialog_shot() {
    local geo
    geo=$(xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { printf "%dx%d+%d+%d", w, h, x, y }')
    import -window root -crop "$geo" +repage "$2"
}

# 1. A fresh machine: the window class, the welcome dialog's title-bar
# functions, minimising it, then the copy dialog at its first file.
ROOT=$(make_machine fresh)
start_installer "$ROOT"
welcome=$(setup_wait_dialog) || e2e_fail "no welcome dialog"
xprop -id "$welcome" WM_CLASS | grep -qxF 'WM_CLASS(STRING) = "installer", "installer"' ||
    e2e_fail "window class: $(xprop -id "$welcome" WM_CLASS)"
# Moving and closing only: functions move (0x4) and close (0x20); border,
# title and window menu.
[ "$(motif "$welcome")" = "0x3 0x24 0x1a" ] || e2e_fail "welcome's Motif hints: $(motif "$welcome")"
if xprop -id "$welcome" _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE; then
    e2e_fail "welcome can be maximised: $(xprop -id "$welcome" _NET_WM_ALLOWED_ACTIONS)"
fi
# Minimised by the window manager all the same, it comes back at once.
xdotool windowminimize "$welcome"
e2e_wait sh -c "xprop -id $welcome WM_STATE | grep -q 'window state: Normal'" ||
    e2e_fail "the minimised welcome dialog stayed away"
for w in $(xdotool search --name '^Plinkwell Setup$' 2>/dev/null); do
    [ "$(xdotool getwindowgeometry "$w" | awk '/Geometry/ { print $2 }')" = 1024x768 ] || continue
    e2e_wait sh -c "xprop -id $w WM_STATE | grep -q 'window state: Normal'" ||
        e2e_fail "the backdrop stayed minimised"
done
setup_press "$welcome" Return
begin=$(setup_wait_dialog "$welcome") || e2e_fail "no begin dialog"
[ "$(motif "$begin")" = "0x3 0x24 0x1a" ] || e2e_fail "begin's Motif hints: $(motif "$begin")"
# The drive list of the path dialog, opened: a:, c: [SYSTEM], e: in letter
# order (machine.ini lists E, C, A). The screenshot shows it.
setup_press "$begin" alt+c
e2e_wait_window --onlyvisible --name '^Change Directory$' >/dev/null || e2e_fail "no path dialog"
path=$(xdotool search --onlyvisible --name '^Change Directory$' | head -1)
setup_press "$path" alt+v
xdotool key alt+Down
sleep 0.5
e2e_shot "$SHOTS/installer-windows-drives.png"
xdotool key Escape
sleep 0.2
setup_press "$path" Escape
e2e_wait sh -c "! xdotool search --onlyvisible --name '^Change Directory\$'" || e2e_fail "the path dialog stayed"
setup_press "$begin" space
hold_while_copying "$ROOT/drives/c/Plinkwell/BIG.DAT"
copy=$(copy_dialog) || e2e_fail "no copy dialog"
e2e_shot "$SHOTS/installer-windows-first-file.png"
dialog_shot "$copy" "$E2E_DIR/first-file.png"
# Painted: a light dialog with its text, button and bar, not an empty frame
# that shows the dark backdrop through it.
light=$(convert "$E2E_DIR/first-file.png" -colorspace Gray -format '%[fx:mean > 0.7 ? 1 : 0]' info:)
colours=$(convert "$E2E_DIR/first-file.png" -format '%k' info:)
[ "$light" = 1 ] && [ "$colours" -gt 8 ] ||
    e2e_fail "the copy dialog is not painted at its first file ($colours colours)"
kill -KILL "$PID"
e2e_wait_gone "$PID" || true

# 2. Over an installed file: the overwrite warning is answered N (No to
# cancelling), then Alt+Y (Yes, go on); the copy that follows is held and
# the copy dialog must look as it did at its first file in 1.
ROOT=$(make_machine installed 1)
start_installer "$ROOT"
welcome=$(setup_wait_dialog) || e2e_fail "installed: no welcome dialog"
setup_press "$welcome" Return
begin=$(setup_wait_dialog "$welcome") || e2e_fail "installed: no begin dialog"
setup_press "$begin" space
copy=$(copy_dialog) || e2e_fail "no copy dialog"
box=$(wait_box "Plinkwell Setup" "$welcome" "$begin" "$copy") || e2e_fail "no overwrite box"
setup_press "$box" n
e2e_wait_line "$MSGBOX_TRANSCRIPT" 'replace a pre-existing' || e2e_fail "the overwrite box stayed"
second=$(wait_box "Plinkwell Setup" "$welcome" "$begin" "$copy" "$box") || e2e_fail "no second box"
setup_press "$second" alt+y
hold_while_copying "$ROOT/drives/c/Plinkwell/VER*.TMP"
e2e_shot "$SHOTS/installer-windows-after-box.png"
dialog_shot "$copy" "$E2E_DIR/after-box.png"
differing=$(compare -metric AE "$E2E_DIR/first-file.png" "$E2E_DIR/after-box.png" null: 2>&1 || true)
[ "$differing" = 0 ] || e2e_fail "the copy dialog after the box differs in $differing pixels"
kill -CONT "$PID"
answers=$(cut -f3 "$MSGBOX_TRANSCRIPT" | tr '\n' ' ')
[ "$answers" = "7 6 " ] || e2e_fail "the boxes' answers: $answers ($(cat "$MSGBOX_TRANSCRIPT"))"

# 3. The remote server dialog: no control box, so moving is all its title
# bar offers (functions 0x4; border and title).
remote=""
end=$((SECONDS + E2E_TIMEOUT * 3))
until remote=$(xdotool search --onlyvisible --name '^Remote OLE Server Configuration$' 2>/dev/null | head -1) &&
    [ -n "$remote" ]; do
    kill -0 "$PID" 2>/dev/null || e2e_fail "the installer ended before the remote dialog"
    [ $SECONDS -ge $end ] && e2e_fail "no remote server dialog"
    sleep 0.2
done
sleep 0.3
e2e_shot "$SHOTS/installer-windows-remote.png"
[ "$(motif "$remote")" = "0x3 0x4 0xa" ] || e2e_fail "the remote dialog's Motif hints: $(motif "$remote")"
kill -KILL "$PID"
e2e_log "ok"
