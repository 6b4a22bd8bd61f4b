#!/usr/bin/env bash
# The tray icon in trays of 16, 24, 32 and 48 pixels: drawn at the tray's
# size (the same pixels as the icon drawn for that size), not a small icon
# scaled up. The screenshots are kept under the build's screenshots folder.
set -euo pipefail
source "$(dirname "$0")/player-common.sh"
ICON_PNG=${2:?usage: $0 PATH-TO-plinkwell PATH-TO-plinkwell_icon_png}
SHOTS="$PW_BINARY_DIR/screenshots"
mkdir -p "$SHOTS"

e2e_init player-icon-sizes
printf '%s\n' 00:30 00:40 >"$E2E_DIR/disc"
player_env "$E2E_DIR/disc"
mkdir -p "$XDG_CONFIG_HOME/Plinkwell"
printf '%s\n' "[2007200]" "Title=Two" >"$SETTINGS"

for h in 16 24 32 48; do
    E2E_TRAY_HEIGHT=$h e2e_start_display 320x120

    e2e_bg "player$h" "$PLAYER"
    PID=$E2E_LAST_PID
    icon=$(player_icon) || e2e_fail "no tray icon at $h"
    sleep 0.5
    geometry=$(xdotool getwindowgeometry "$icon" | sed -n 's/.*Geometry: //p')
    w=${geometry%x*}
    wh=${geometry#*x}
    side=$((w < wh ? w : wh))
    # The tray gives the icon its own height, less a border of a few pixels.
    [ "$side" -ge $((h - 4)) ] && [ "$side" -le "$h" ] || e2e_fail "icon window at $h is $geometry"
    e2e_shot "$E2E_DIR/icon$h.png" "$icon"
    e2e_shot "$SHOTS/tray-$h.png"
    convert "$E2E_DIR/icon$h.png" -filter point -resize 400% "$SHOTS/tray-icon-$h.png"

    # The icon drawn for the window's size, centred over the tray's background.
    "$ICON_PNG" "$side" "$E2E_DIR/want$h.png"
    bg=$(convert "$E2E_DIR/icon$h.png" -format '%[pixel:p{0,0}]' info:)
    convert -size "$geometry" "xc:$bg" "$E2E_DIR/want$h.png" -gravity center -composite \
        "$E2E_DIR/want$h-flat.png"
    diff=$(compare -metric AE -fuzz 6% "$E2E_DIR/icon$h.png" "$E2E_DIR/want$h-flat.png" null: 2>&1) ||
        true
    [ "${diff%% *}" -le $((side / 4)) ] ||
        e2e_fail "icon at $h ($geometry) differs from the drawn icon in $diff pixels"
    e2e_log "tray $h: icon window $geometry, $diff pixels off"

    kill -TERM "$PID"
    e2e_wait_gone "$PID" || e2e_fail "player did not end"
    # This size's tray and display go before the next.
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
        p=${E2E_PIDS[$i]}
        kill -0 "$p" 2>/dev/null || continue
        [ "$(ps -o comm= -p "$p")" = trayer ] || [ "$(ps -o comm= -p "$p")" = Xvfb ] || continue
        kill -TERM "$p"
        e2e_wait_gone "$p" || true
    done

done
e2e_log "player icon sizes: ok"
