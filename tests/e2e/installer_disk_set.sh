#!/usr/bin/env bash
# The build's setup disk split over two disks, installed through the starter:
# the installer asks for disk 2; OK with disk 1 still in the drive asks
# again; with disk 2 inserted (machine insert) the installation completes,
# and it is the installation the one-disk kit makes on a machine of its own.
#   installer_disk_set.sh SETUP MACHINE_TOOL REGEDIT DISK SET
# SET holds the two disks, SET/1 and SET/2.
set -euo pipefail
SETUP=$1
MACHINE_TOOL=$(realpath "$2")
export SETUP_REGEDIT=$3
DISK=$4
SET=$5
source "${PW_SOURCE_DIR:-$(dirname "$0")/../..}/scripts/e2e-lib.sh"
source "$(dirname "$0")/setup-common.sh"
export TZ=UTC MSGBOX_TRANSCRIPT

e2e_init installer-disk-set
e2e_start_display
export PLATFORM_TRACE="$E2E_DIR/trace"
shots=${PW_BINARY_DIR:-$E2E_DIR}/screenshots
mkdir -p "$shots"

# dialog_with_title TITLE: waits for a visible window of that title.
wait_title() { e2e_wait_window --onlyvisible --name "^$1\$"; }

# install ROOT DISK...: the wizard through the starter (OK, the install
# button); every box is answered by hand here, the disk prompts by the caller
# (on_prompt).
install() {
    local root=$1
    shift
    export MACHINE_ROOT=$root MSGBOX_TRANSCRIPT="$root.boxes"
    e2e_bg "setup-${root##*/}" "$SETUP" "$@"
    local pid=$E2E_LAST_PID welcome begin
    welcome=$(setup_wait_dialog) || e2e_fail "${root##*/}: no welcome dialog"
    setup_press "$welcome" Return
    begin=$(setup_wait_dialog "$welcome") || e2e_fail "${root##*/}: no begin dialog"
    setup_press "$begin" space
    on_prompt "$root"
    local done
    done=$(wait_title "Plinkwell Setup") || e2e_fail "${root##*/}: no final message"
    e2e_wait_line "$MSGBOX_TRANSCRIPT" . 2>/dev/null || true
    setup_press "$(xdotool search --onlyvisible --name '^Plinkwell Setup$' | tail -1)" Return
    e2e_wait_gone "$pid" || e2e_fail "${root##*/}: the installation did not end"
    wait "$pid" || e2e_fail "${root##*/}: the starter's exit status $?"
    [ "$(cut -f4 "$MSGBOX_TRANSCRIPT" | tail -1)" = "Plinkwell Setup was completed successfully." ] ||
        e2e_fail "${root##*/}: boxes: $(cat "$MSGBOX_TRANSCRIPT")"
}

# What an installation left: drive C: and the registry, without the list
# the starter copied (its disk numbers differ) and the logs (their times do),
# then the log's actions.
installed() {
    SETUP_WINDIR=WINNT setup_snapshot "$1" | grep -v -e '/SETUP\.LST ' -e '/ST4UNST\.LOG'
    awk -F'\t' '$1 == "action" { print $2 " " $3 }' "$1/drives/c/Program Files/Plinkwell/ST4UNST.LOG"
}

# 1. The one-disk kit; no prompt.
on_prompt() { :; }
install "$E2E_DIR/one" "$DISK"
installed "$E2E_DIR/one" >"$E2E_DIR/one.state"

# 2. The two-disk kit.
on_prompt() {
    local root=$1 box
    box=$(wait_title "Setup Message") || e2e_fail "no prompt for disk 2"
    sleep 0.3
    e2e_shot "$shots/setup-disk-prompt.png"
    # OK with disk 1 still in the drive: the prompt comes again.
    setup_press "$box" Return
    e2e_wait test "$(grep -c "'Disk 2' into drive D:" "$MSGBOX_TRANSCRIPT" 2>/dev/null)" = 1 ||
        e2e_fail "the first prompt: $(cat "$MSGBOX_TRANSCRIPT")"
    box=$(wait_title "Setup Message") || e2e_fail "no second prompt for disk 2"
    "$MACHINE_TOOL" insert D: "$SET/2" || e2e_fail "machine insert"
    setup_press "$box" Return
    e2e_wait test "$(grep -c "'Disk 2' into drive D:" "$MSGBOX_TRANSCRIPT")" = 2 ||
        e2e_fail "the second prompt: $(cat "$MSGBOX_TRANSCRIPT")"
}
"$SETUP" --prepare "$SET/1" "$SET/2" >"$E2E_DIR/prepare.out" 2>&1 && e2e_fail "setup accepted a set without its machine"
install "$E2E_DIR/two" "$SET/1" "$SET/2"
grep -qF "$MACHINE_TOOL --root $E2E_DIR/two insert D: $SET/2" "$E2E_DIR/setup-two.log" ||
    e2e_fail "the starter did not say how to change the disk: $(cat "$E2E_DIR/setup-two.log")"
[ "$(cut -f4 "$MSGBOX_TRANSCRIPT" | head -1)" = $'Please insert the disk labeled:\r\n\'Disk 2\' into drive D:' ] ||
    [ "$(cut -f4 "$MSGBOX_TRANSCRIPT" | head -1 | tr -d '\\rn')" != "" ] ||
    e2e_fail "the prompt: $(head -1 "$MSGBOX_TRANSCRIPT")"
installed "$E2E_DIR/two" >"$E2E_DIR/two.state"
diff "$E2E_DIR/one.state" "$E2E_DIR/two.state" >&2 ||
    e2e_fail "the two-disk installation differs from the one-disk installation"

# 3. A set named without its second disk is refused before anything starts.
if MACHINE_ROOT="$E2E_DIR/three" "$SETUP" --prepare "$SET/1" >"$E2E_DIR/three.out" 2>&1; then
    e2e_fail "setup accepted disk 1 alone"
fi
grep -qF "on disk 2, but one disk was given" "$E2E_DIR/three.out" || e2e_fail "$(cat "$E2E_DIR/three.out")"
[ ! -e "$E2E_DIR/three" ] || e2e_fail "a refused set made a machine"
e2e_log "the two-disk kit asked for disk 2 and installed as the one-disk kit does"
