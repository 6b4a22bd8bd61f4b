#!/usr/bin/env bash
# A drive that cannot be opened: the device's error text in a box titled
# "Plinkwell", no icon, and the program ends.
set -euo pipefail
source "$(dirname "$0")/player-common.sh"

e2e_init player-open-fails
e2e_start_display
player_env /dev/null
export MCI_CDAUDIO_DEVICE=/nonexistent
timeout 20 "$PLAYER" && rc=0 || rc=$?
[ "$rc" != 124 ] || e2e_fail "player kept running"
[ "$rc" != 0 ] || e2e_fail "a failed open ended with success"
code=$(awk -F'\t' '$1 == "mci" && $2 == "open cdaudio" { print $3 }' "$PLATFORM_TRACE")
[ -n "$code" ] && [ "$code" != 0 ] || e2e_fail "open did not fail: $(cat "$PLATFORM_TRACE")"
[ "$(wc -l <"$MSGBOX_TRANSCRIPT")" = 1 ] || e2e_fail "boxes: $(cat "$MSGBOX_TRANSCRIPT")"
IFS=$'\t' read -r title flags answer text <"$MSGBOX_TRANSCRIPT"
[ "$title" = Plinkwell ] && [ "$flags" = 0 ] && [ "$answer" = 1 ] || e2e_fail "box: $title $flags $answer"
[ -n "$text" ] || e2e_fail "box without text"
! grep -q $'^tray\t' "$PLATFORM_TRACE" || e2e_fail "tray touched: $(grep $'^tray' "$PLATFORM_TRACE")"
[ "$(mci_commands | tr '\n' ,)" = "close cdaudio,open cdaudio," ] || e2e_fail "commands after the failed open"
e2e_log "failed open: ok ($text)"
