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
SET=$(realpath "$5")
source "${PW_SOURCE_DIR:-$(dirname "$0")/../..}/scripts/e2e-lib.sh"
source "$(dirname "$0")/setup-common.sh"
export TZ=UTC MSGBOX_TRANSCRIPT

e2e_init installer-disk-set
e2e_start_display
setup_start_wm
export PLATFORM_TRACE="$E2E_DIR/trace"
unset MSGBOX_ANSWERS
shots=$E2E_DIR
[ -n "${PW_BINARY_DIR:-}" ] && shots=$PW_BINARY_DIR/screenshots/setup-disk-set && mkdir -p "$shots"
prompt="Please insert the disk labeled:\\n'Disk 2' into drive D:"

# install NAME DISK...: the wizard through the starter on the machine
# $E2E_DIR/NAME (OK, the install button); the boxes after it go to
# setup_on_box, which answers them.
install() {
    local name=$1 pid welcome begin
    shift
    export MACHINE_ROOT="$E2E_DIR/$name" MSGBOX_TRANSCRIPT="$E2E_DIR/$name.boxes"
    e2e_bg "setup-$name" "$SETUP" "$@"
    pid=$E2E_LAST_PID
    welcome=$(setup_wait_dialog) || e2e_fail "$name: no welcome dialog"
    setup_press "$welcome" Return
    begin=$(setup_wait_dialog "$welcome") || e2e_fail "$name: no begin dialog"
    setup_press "$begin" space
    SETUP_FOLLOW_TITLES='Plinkwell Setup|Setup Message' \
        setup_follow "$pid" "$shots/$name" "$welcome" "$begin" >/dev/null
    wait "$pid" || e2e_fail "$name: the starter's exit status $? ($(cat "$E2E_DIR/setup-$name.log"))"
    [ "$(cut -f4 "$MSGBOX_TRANSCRIPT" | tail -1)" = "Plinkwell Setup was completed successfully." ] ||
        e2e_fail "$name: boxes: $(cat "$MSGBOX_TRANSCRIPT")"
}

# What an installation left: drive C: and the registry, without the list
# the starter copied (its disk numbers differ) and the log (its times do),
# then the log's actions.
installed() {
    setup_snapshot "$1" | grep -v -e '/SETUP\.LST ' -e '/ST4UNST\.LOG'
    awk -F'\t' '$1 == "action" { print $2 " " $3 }' "$1/drives/c/Program Files/Plinkwell/ST4UNST.LOG"
}

# 1. The one-disk kit: no prompt, the final message.
setup_on_box() {
    [ "$(xdotool getwindowname "$1")" = "Plinkwell Setup" ] || e2e_fail "one disk: a box $(xdotool getwindowname "$1")"
    setup_press "$1" Return
}
install one "$DISK"
installed "$E2E_DIR/one" >"$E2E_DIR/one.state"

# 2. The two-disk kit: OK with disk 1 in the drive asks again; OK after
# machine insert goes on.
prompts=0
setup_on_box() {
    if [ "$(xdotool getwindowname "$1")" = "Setup Message" ]; then
        prompts=$((prompts + 1))
        [ $prompts = 2 ] && { "$MACHINE_TOOL" insert D: "$SET/2" || e2e_fail "machine insert"; }
    fi
    setup_press "$1" Return
}
install two "$SET/1" "$SET/2"
[ $prompts = 2 ] || e2e_fail "prompts for disk 2: $prompts"
[ "$(grep -cxF "$(printf 'Setup Message\t49\t1\t%s' "$prompt")" "$MSGBOX_TRANSCRIPT")" = 2 ] ||
    e2e_fail "the prompts: $(cat "$MSGBOX_TRANSCRIPT")"
grep -qF "insert D: $SET/2" "$E2E_DIR/setup-two.log" ||
    e2e_fail "the starter did not say how to change the disk: $(cat "$E2E_DIR/setup-two.log")"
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
