#!/usr/bin/env bash
# The Volume window: Mute writes a volume word of 0 for both channels, closing
# the window stores its place and the volume, and after a restart the window
# opens where it was and the start restores the muted volume.
set -euo pipefail
source "$(dirname "$0")/player-common.sh"
XCLOSE=${2:?usage: $0 PATH-TO-plinkwell PATH-TO-xclose}

e2e_init player-volume
e2e_start_display
printf '%s\n' 03:00 04:00 >"$E2E_DIR/disc"
player_env "$E2E_DIR/disc"
mkdir -p "$(dirname "$SETTINGS")"
printf '[2070000]\nTitle=Two Songs\n' >"$SETTINGS"

# volume_window: the shown Volume window.
volume_window() { xdotool search --onlyvisible --name '^Volume$' 2>/dev/null | head -1; }
# geometry W: "x y width height" of a window.
geometry() {
    xdotool getwindowgeometry "$1" |
        sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p; s/.*Geometry: \([0-9]*\)x\([0-9]*\)/\1 \2/p' |
        tr '\n' ' '
}
aux_sets() { awk -F'\t' '$1 == "aux" && $2 == "set" { print $4 }' "$PLATFORM_TRACE"; }

start_player() {
    e2e_bg player "$PLAYER"
    PID=$E2E_LAST_PID
    e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tPlinkwell$' || e2e_fail "no icon"
}
open_volume() {
    open_menu
    xdotool key v
    e2e_wait volume_window || e2e_fail "the Volume window did not open"
    VOL=$(volume_window)
}
close_player() {
    open_menu
    xdotool key c
    e2e_wait_gone "$PID" || e2e_fail "player did not end"
}

start_player
# With no stored volume the start sets both channels to 32767.
[ "$(aux_sets | tail -1)" = 0x7fff7fff ] || e2e_fail "start volume: $(aux_sets | tr '\n' ' ')"
open_volume
sets_before=$(aux_sets | wc -l)
[ "$sets_before" -eq 2 ] || e2e_fail "opening the window wrote to the device"

# Click Mute: its centre lies at 1927 x 300 twips of the 2520-twip-wide window.
read -r _ _ width _ <<<"$(geometry "$VOL")"
mx=$((1927 * width / 2520))
my=$((300 * width / 2520))
xdotool mousemove --window "$VOL" "$mx" "$my" click 1
e2e_wait_line "$PLATFORM_TRACE" $'^aux\tset\t0\t0x00000000\t0$' || e2e_fail "Mute wrote $(aux_sets | tr '\n' ' ')"
[ "$(aux_sets | wc -l)" -eq $((sets_before + 2)) ] || e2e_fail "Mute wrote other than two words"
[ "$(aux_sets | tail -2 | head -1)" = 0x7fff0000 ] || e2e_fail "left channel first: $(aux_sets | tail -2)"

# Move the window, close it by its frame: place and volume are stored.
xdotool windowmove "$VOL" 300 240
e2e_wait sh -c "xdotool getwindowgeometry $VOL | grep -q 'Position: 300,240'" || e2e_fail "window did not move"
"$XCLOSE" "$VOL"
e2e_wait sh -c "! xdotool search --onlyvisible --name '^Volume\$' | grep -q ." || e2e_fail "window did not close"
[ "$(ini_value Settings Volume)" = 32767 ] || e2e_fail "stored volume: $(ini_value Settings Volume)"
left=$(ini_value Settings VolLeft)
top=$(ini_value Settings VolTop)
[ -n "$left" ] && [ "$left" -gt 0 ] && [ "$top" -gt 0 ] || e2e_fail "stored place: $left,$top"
close_player

# Restart: the start restores the muted volume, and the window opens where it was.
: >"$PLATFORM_TRACE"
start_player
[ "$(aux_sets | tail -1)" = 0x00000000 ] || e2e_fail "restored volume: $(aux_sets | tr '\n' ' ')"
open_volume
read -r x y _ _ <<<"$(geometry "$VOL")"
[ "$x,$y" = "300,240" ] || e2e_fail "the window opened at $x,$y, not 300,240"
e2e_shot "$E2E_DIR/volume.png"
close_player
e2e_log "volume window: ok (stored place $left,$top twips)"
