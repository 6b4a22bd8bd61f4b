#!/usr/bin/env bash
# The end of the session (SIGTERM, SIGHUP) closes the player the way its
# Close item does: the drive is stopped and closed and the icon removed.
set -euo pipefail
source "$(dirname "$0")/player-common.sh"

e2e_init player-end-signal
e2e_start_display
printf '%s\n' 00:30 00:40 00:20 >"$E2E_DIR/disc"
player_env "$E2E_DIR/disc"
mkdir -p "$(dirname "$SETTINGS")"
printf '[3013000]\nTitle=Known Disc\n' >"$SETTINGS"

for sig in TERM HUP; do
    : >"$PLATFORM_TRACE"
    e2e_bg player "$PLAYER"
    pid=$E2E_LAST_PID
    e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tPlinkwell$' || e2e_fail "no icon"
    player_icon >/dev/null || e2e_fail "icon not embedded"
    kill -"$sig" "$pid"
    e2e_wait_gone "$pid" || e2e_fail "SIG$sig did not end the player"
    wait "$pid" && rc=0 || rc=$?
    [ "$rc" = 0 ] || e2e_fail "exit code $rc after SIG$sig"
    awk -F'\t' '$1 == "mci" && $2 !~ /^status/ { print $2 } $1 == "tray" { print $1 " " $2 }' \
        "$PLATFORM_TRACE" | tail -3 |
        diff <(printf '%s\n' "stop cdaudio" "close cdaudio" "tray delete") - ||
        e2e_fail "close sequence after SIG$sig"
done
# A runtime folder where no lock can be made: the lock goes to the settings
# folder, and a second player is still turned away.
: >"$PLATFORM_TRACE"
XDG_RUNTIME_DIR="$E2E_DIR/disc" e2e_bg player-fallback "$PLAYER"
pid=$E2E_LAST_PID
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tPlinkwell$' || e2e_fail "no icon without a runtime folder"
[ -f "$XDG_CONFIG_HOME/Plinkwell/Plinkwell.lock" ] || e2e_fail "no lock in the settings folder"
XDG_RUNTIME_DIR="$E2E_DIR/disc" e2e_bg player-second "$PLAYER"
second=$E2E_LAST_PID
e2e_wait_gone "$second" || e2e_fail "a second player ran beside the first"
kill -TERM "$pid"
e2e_wait_gone "$pid" || e2e_fail "player with the fallback lock did not end"

# A disc file that is a FIFO is refused without waiting on it: the player
# comes up with an unreadable disc and still ends on SIGTERM.
rm -f "$E2E_DIR/fifo"
mkfifo "$E2E_DIR/fifo"
: >"$PLATFORM_TRACE"
MCI_CDAUDIO_DEVICE="virtual:$E2E_DIR/fifo" e2e_bg player-fifo "$PLAYER"
pid=$E2E_LAST_PID
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tPlinkwell$' || e2e_fail "no icon with a FIFO disc"
grep -q "fifo: it is not a regular file" "$E2E_DIR/player-fifo.log" || e2e_fail "the FIFO is not named"
kill -TERM "$pid"
e2e_wait_gone "$pid" || e2e_fail "SIGTERM did not end the player with a FIFO disc"
e2e_log "end signals: ok"
