#!/usr/bin/env bash
# Random play on a three-track disc with a fast virtual clock: every pick
# plays one track from its start to the next track's start (the last track
# to the end of the disc), and a new pick follows each stop.
set -euo pipefail
source "$(dirname "$0")/player-common.sh"

e2e_init player-random
e2e_start_display
printf '%s\n' 00:40 00:50 00:30 >"$E2E_DIR/disc"
player_env "$E2E_DIR/disc"
export MCI_CDAUDIO_SPEED=15
# A known disc, so no index window opens.
mkdir -p "$(dirname "$SETTINGS")"
printf '[3020000]\nTitle=Quick Disc\n' >"$SETTINGS"

e2e_bg player "$PLAYER"
PID=$E2E_LAST_PID
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tPlinkwell$' || e2e_fail "no icon"
open_menu
xdotool key r
E2E_TIMEOUT=60 e2e_wait_line "$PLATFORM_TRACE" "$(printf '^mci\tplay cdaudio from ')" ||
    e2e_fail "no pick"
# Wait for six picks, one of them of the last track (two to three and a half
# seconds a track at this speed; a run without the last track among 25 picks
# has odds below 1 in 20000).
last_pick=$'^mci\tplay cdaudio from 01:32:00\t'
end=$((SECONDS + 100))
while [ "$(e2e_count "$PLATFORM_TRACE" $'^mci\tplay cdaudio from ')" -lt 6 ] ||
    [ "$(e2e_count "$PLATFORM_TRACE" "$last_pick")" -lt 1 ]; do
    [ $SECONDS -lt $end ] || e2e_fail "fewer than six picks, or none of the last track"
    sleep 0.2
done
open_menu
xdotool key c
e2e_wait_gone "$PID" || e2e_fail "player did not end"

# Check every pick against the starts the drive reported.
awk -F'\t' '
    $1 != "mci" { next }
    $2 == "status cdaudio mode" { mode = substr($4, 1, 2); next }
    $2 ~ /^status cdaudio position track [0-9]+$/ {
        t = substr($2, 31) + 0; pos[t] = substr($4, 1, 8); asked[++na] = t; next }
    $2 ~ /^play cdaudio from / {
        picks++
        if (mode != "st") { print "pick while mode " mode; bad = 1 }
        t = asked[na - 1]; q = asked[na]
        if (q != t + 1) { print "positions not asked for t and t+1: " $2; bad = 1 }
        want = "play cdaudio from " pos[t]
        if (t < 3) want = want " to " pos[t + 1]
        if ($2 != want) { print "got \"" $2 "\" want \"" want "\""; bad = 1 }
        if (t == 3) last++
        seen[t] = 1
        mode = ""
    }
    END {
        if (picks < 6) { print "only " picks " picks"; bad = 1 }
        split("00:02:00 00:42:00 01:32:00", start, " ")
        for (t = 1; t <= 3; t++)
            if (t in pos && pos[t] != start[t]) { print "track " t " starts at " pos[t]; bad = 1 }
        exit bad
    }' "$PLATFORM_TRACE" || e2e_fail "random picks"
# Each pick after the first follows a stop at the end of the played track:
# between two picks the drive reported playing, then stopped.
awk -F'\t' '$1 == "mci" && $2 == "status cdaudio mode" { m = m substr($4, 1, 2) " " }
    $1 == "mci" && $2 ~ /^play cdaudio from / { print m; m = "" }' "$PLATFORM_TRACE" |
    tail -n +2 | while read -r modes; do
    case " $modes" in *" pl "*"st") ;; *) e2e_fail "pick without playing then stopping: $modes" ;; esac
done
e2e_log "random play: ok ($(e2e_count "$PLATFORM_TRACE" $'^mci\tplay cdaudio from ') picks)"
