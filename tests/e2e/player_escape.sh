#!/usr/bin/env bash
# Escape on a real display: it cancels the disc index, closes the Skip
# window with its closing steps, and with the track list dropped down it
# first closes only the list.
set -euo pipefail
source "$(dirname "$0")/player-common.sh"

e2e_init player-escape
e2e_start_display
printf '%s\n' 00:30 00:40 >"$E2E_DIR/disc"
player_env "$E2E_DIR/disc"
e2e_bg player "$PLAYER"
PID=$E2E_LAST_PID

INDEX=$(e2e_wait_window --onlyvisible --name '^CD Index$') || e2e_fail "no CD Index window"
xdotool windowfocus --sync "$INDEX"
sleep 0.3
xdotool type --delay 20 "Not kept"
xdotool key Escape
e2e_wait sh -c "! xdotool search --onlyvisible --name '^CD Index$'" || e2e_fail "Escape left the index open"
! grep -q "Not kept" "$SETTINGS" 2>/dev/null || e2e_fail "Escape stored the title"

# The Skip window of an unnamed disc carries the default disc title.
sleep 1.2
open_menu
xdotool key t
SKIP=$(e2e_wait_window --onlyvisible --name '^CD Title$') || e2e_fail "no Skip window"
xdotool windowfocus --sync "$SKIP"
sleep 0.3
xdotool key alt+Down
sleep 0.5
e2e_shot "$E2E_DIR/dropped.png"
xdotool key Escape
sleep 0.5
xdotool search --onlyvisible --name '^CD Title$' >/dev/null || e2e_fail "the list's Escape closed the window"
xdotool key Escape
e2e_wait sh -c "! xdotool search --onlyvisible --name '^CD Title$'" || e2e_fail "Escape left Skip open"
e2e_wait_line "$SETTINGS" '^SkipLeft=' || e2e_fail "the Skip window's place was not stored"
kill -0 "$PID" || e2e_fail "the player ended"
e2e_log "player escape: ok"
