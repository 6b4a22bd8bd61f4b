#!/usr/bin/env bash
# The player over the virtual drive under a headless X server with a tray
# host: icon and tip, the disc index of an unknown disc, the menu, play from
# start, the tooltip of the playing track, a second start, close.
set -euo pipefail
source "$(dirname "$0")/player-common.sh"

e2e_init player-spine
e2e_start_display
printf '%s\n' '# three tracks, 90 seconds' 00:30 00:40 00:20 >"$E2E_DIR/disc"
player_env "$E2E_DIR/disc"

e2e_bg player "$PLAYER"
PID=$E2E_LAST_PID
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tPlinkwell$' || e2e_fail "tip never set"
mci_commands | head -4 >"$E2E_DIR/first"
printf '%s\n' "close cdaudio" "open cdaudio" "status cdaudio number of tracks" \
    "status cdaudio length" | diff - "$E2E_DIR/first" || e2e_fail "start commands out of order"
grep -q $'^tray\tadd\t1\t7\t$' "$PLATFORM_TRACE" || e2e_fail "icon not added with an empty tip"
awk -F'\t' '$1 == "tray" || $1 == "aux" && $2 == "set" { print $1 " " $2 }' "$PLATFORM_TRACE" |
    head -4 | tr '\n' ',' | grep -q '^tray add,tray modify,aux set,aux set,$' ||
    e2e_fail "tray and volume calls out of order"
[ "$(mci_reply 'status cdaudio length')" = "01:30:00" ] || e2e_fail "disc length"
DISC=3013000

# The unknown disc opens the disc index.
INDEX=$(e2e_wait_window --onlyvisible --name '^CD Index$') || e2e_fail "no CD Index window"
player_icon >/dev/null || e2e_fail "no tray icon"
e2e_shot "$E2E_DIR/index.png"

# A second start ends at once and sends nothing.
PLATFORM_TRACE="$E2E_DIR/trace2" timeout 10 "$PLAYER" || e2e_fail "second start did not end cleanly"
[ ! -s "$E2E_DIR/trace2" ] || e2e_fail "second start wrote: $(cat "$E2E_DIR/trace2")"
kill -0 "$PID" || e2e_fail "first player ended"

# Name the disc and its tracks; the third Enter saves.
xdotool windowfocus --sync "$INDEX"
sleep 0.3
xdotool type --delay 20 "Road Songs"
xdotool key Tab Tab
sleep 0.2
for t in "Song One" "Song Two" "Song Three"; do
    xdotool type --delay 20 "$t"
    xdotool key Return
    sleep 0.2
done
e2e_wait_line "$SETTINGS" '^%203=Song Three$' || e2e_fail "titles not stored"
[ "$(ini_value $DISC Title)" = "Road Songs" ] || e2e_fail "title: $(cat "$SETTINGS")"
[ "$(ini_value $DISC %201)" = "Song One" ] || e2e_fail "track 1: $(cat "$SETTINGS")"
[ "$(ini_value $DISC %202)" = "Song Two" ] || e2e_fail "track 2"
e2e_wait sh -c "! xdotool search --onlyvisible --name '^CD Index$'" || e2e_fail "index still open"

# The menu, then Play From Start by its accelerator.
open_menu
sleep 0.3
e2e_shot "$E2E_DIR/menu.png"
before=$(wc -l <"$PLATFORM_TRACE")
xdotool key p
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tSong One$' || e2e_fail "tip never named track 1"
tail -n +"$((before + 1))" "$PLATFORM_TRACE" >"$E2E_DIR/after-play"
awk -F'\t' '$1 == "mci" { print $2 }' "$E2E_DIR/after-play" | head -3 |
    diff <(printf '%s\n' "stop cdaudio" "seek cdaudio to start" "play cdaudio") - ||
    e2e_fail "play from start"
polls=$(awk -F'\t' '$1 == "mci" && $2 == "status cdaudio mode" { n++ }
                    $1 == "tray" && $5 == "Song One" { print n; exit }' "$E2E_DIR/after-play")
[ "$polls" -le 2 ] || e2e_fail "tip named track 1 only after $polls polls"

# A left click pauses, the next resumes; a double click toggles twice.
icon=$(player_icon)
count_cmd() { e2e_count "$PLATFORM_TRACE" "$(printf '^mci\t%s\t' "$1")"; }
# at_least COMMAND N: COMMAND was sent N times or more.
at_least() { [ "$(count_cmd "$1")" -ge "$2" ]; }
stops=$(count_cmd "stop cdaudio")
plays=$(count_cmd "play cdaudio")
xdotool mousemove --window "$icon" 11 11 click 1
e2e_wait at_least "stop cdaudio" $((stops + 1)) || e2e_fail "left click did not pause"
sleep 1
xdotool click 1
e2e_wait at_least "play cdaudio" $((plays + 1)) || e2e_fail "left click did not resume"
sleep 1
xdotool click --repeat 2 --delay 80 1
e2e_wait at_least "stop cdaudio" $((stops + 2)) || e2e_fail "double click: no pause"
e2e_wait at_least "play cdaudio" $((plays + 2)) || e2e_fail "double click: no resume"

# Close from the menu.
open_menu
before=$(wc -l <"$PLATFORM_TRACE")
xdotool key c
e2e_wait_gone "$PID" || e2e_fail "player did not end"
wait "$PID" && rc=0 || rc=$?
[ "$rc" = 0 ] || e2e_fail "player exit code $rc"
tail -n +"$((before + 1))" "$PLATFORM_TRACE" | awk -F'\t' '$1 == "mci" && $2 !~ /^status/ { print $2 }
    $1 == "tray" { print $1 " " $2 " " $3 }' |
    diff <(printf '%s\n' "stop cdaudio" "close cdaudio" "tray delete 1") - || e2e_fail "close sequence"
[ ! -s "$MSGBOX_TRANSCRIPT" ] || e2e_fail "unexpected boxes: $(cat "$MSGBOX_TRANSCRIPT")"
e2e_log "player spine: ok"
