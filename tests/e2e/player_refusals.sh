#!/usr/bin/env bash
# The host window's checks: a platform that is neither of the two families,
# and a desktop without a notification area, each end the player with its
# message after the close sequence; NT 3.51 passes.
set -euo pipefail
source "$(dirname "$0")/player-common.sh"

e2e_init player-refusals
printf '%s\n' 00:30 00:40 00:20 >"$E2E_DIR/disc"
player_env "$E2E_DIR/disc"
mkdir -p "$(dirname "$SETTINGS")"
printf '[3013000]\nTitle=Known Disc\n' >"$SETTINGS"

# refused OS MESSAGE: the player ends with MESSAGE and never adds its icon.
refused() {
    : >"$PLATFORM_TRACE"
    : >"$MSGBOX_TRANSCRIPT"
    PLATFORM_OS=$1 timeout 20 "$PLAYER" && rc=0 || rc=$?
    [ "$rc" != 124 ] || e2e_fail "$1: player kept running"
    [ "$rc" != 0 ] || e2e_fail "$1: a refused start ended with success"
    [ "$(cat "$MSGBOX_TRANSCRIPT")" = "$(printf 'Plinkwell\t0\t1\t%s' "$2")" ] ||
        e2e_fail "$1: boxes: $(cat "$MSGBOX_TRANSCRIPT")"
    ! grep -q $'^tray\tadd' "$PLATFORM_TRACE" || e2e_fail "$1: icon added"
    [ "$(mci_commands | tr '\n' ,)" = \
        "close cdaudio,open cdaudio,status cdaudio number of tracks,stop cdaudio,close cdaudio," ] ||
        e2e_fail "$1: commands $(mci_commands | tr '\n' ,)"
}

E2E_NO_TRAY=1 e2e_start_display
refused nt4 "There is no taskbar currently available"
e2e_cleanup_processes
e2e_start_display
refused other "This program can only run under Windows 95 or NT."

: >"$PLATFORM_TRACE"
: >"$MSGBOX_TRANSCRIPT"
PLATFORM_OS=nt351 e2e_bg player "$PLAYER"
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tadd\t1\t7\t$' || e2e_fail "nt351: no icon"
[ ! -s "$MSGBOX_TRANSCRIPT" ] || e2e_fail "nt351: $(cat "$MSGBOX_TRANSCRIPT")"
e2e_log "refusals: ok"
