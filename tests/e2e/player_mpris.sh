#!/usr/bin/env bash
# The player in the desktop's media controls, on a private session bus:
# properties, PlayPause, Next, Stop and Quit through the bus send what the
# menu items send, and PropertiesChanged follows the drive's mode.
set -euo pipefail
source "$(dirname "$0")/player-common.sh"

e2e_init player-mpris
e2e_start_display
printf '%s\n' 00:30 00:40 00:20 >"$E2E_DIR/disc"
player_env "$E2E_DIR/disc"
DISC=3013000
mkdir -p "$XDG_CONFIG_HOME/Plinkwell"
printf '%s\n' "[$DISC]" "Title=Road Songs" "%201=Song One" "%202=Song Two" "%203=Song Three" \
    >"$SETTINGS"

# The bus at $XDG_RUNTIME_DIR/bus: the player finds it there by itself.
BUS="$XDG_RUNTIME_DIR/bus"
e2e_bg dbus dbus-daemon --session --nofork --address="unix:path=$BUS"
e2e_wait test -S "$BUS" || e2e_fail "no bus"
ADDRESS="unix:path=$BUS"

NAME=org.mpris.MediaPlayer2.Plinkwell
OBJ=/org/mpris/MediaPlayer2
bus() { DBUS_SESSION_BUS_ADDRESS=$ADDRESS "$@"; }
call() { bus gdbus call --session --dest $NAME --object-path $OBJ --method "$@"; }
prop() { call org.freedesktop.DBus.Properties.Get "$1" "$2"; }
player_prop() { prop org.mpris.MediaPlayer2.Player "$1"; }
status_is() { [ "$(player_prop PlaybackStatus)" = "(<'$1'>,)" ]; }

e2e_bg monitor env DBUS_SESSION_BUS_ADDRESS=$ADDRESS dbus-monitor --session \
    "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'"
MONITOR_LOG="$E2E_DIR/monitor.log"

e2e_bg player "$PLAYER"
PID=$E2E_LAST_PID
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tPlinkwell' || e2e_fail "tip never set"
e2e_wait call org.freedesktop.DBus.Peer.Ping || e2e_fail "player not on the bus: $(cat "$E2E_DIR/player.log")"

# The root interface.
[ "$(prop org.mpris.MediaPlayer2 Identity)" = "(<'Plinkwell'>,)" ] || e2e_fail "Identity"
[ "$(prop org.mpris.MediaPlayer2 DesktopEntry)" = "(<'plinkwell'>,)" ] || e2e_fail "DesktopEntry"
[ "$(prop org.mpris.MediaPlayer2 CanQuit)" = "(<true>,)" ] || e2e_fail "CanQuit"
[ "$(prop org.mpris.MediaPlayer2 CanRaise)" = "(<false>,)" ] || e2e_fail "CanRaise"
[ "$(prop org.mpris.MediaPlayer2 HasTrackList)" = "(<false>,)" ] || e2e_fail "HasTrackList"
prop org.mpris.MediaPlayer2 SupportedUriSchemes | grep -q "<@as \[\]>" || e2e_fail "uri schemes"
[ "$(player_prop CanSeek)" = "(<false>,)" ] || e2e_fail "CanSeek"
[ "$(player_prop CanControl)" = "(<true>,)" ] || e2e_fail "CanControl"
e2e_wait status_is Stopped || e2e_fail "status at start: $(player_prop PlaybackStatus)"

# commands_after LINE: the command strings sent after trace line LINE,
# without the status poll's mode requests.
commands_after() {
    tail -n +"$(($1 + 1))" "$PLATFORM_TRACE" |
        awk -F'\t' '$1 == "mci" && $2 != "status cdaudio mode" { print $2 }'
}
mark() { wc -l <"$PLATFORM_TRACE"; }

# Play at the start of the disc plays from the start, as Play From Start does.
before=$(mark)
call org.mpris.MediaPlayer2.Player.Play >/dev/null
e2e_wait status_is Playing || e2e_fail "Play: $(player_prop PlaybackStatus)"
commands_after "$before" | grep -v '^status cdaudio \(position\|start position\|length\)$' | head -3 |
    diff <(printf '%s\n' "stop cdaudio" "seek cdaudio to start" "play cdaudio") - ||
    e2e_fail "Play did not play from the start"
meta=$(player_prop Metadata)
for want in "'xesam:title': <'Song One'>" "'xesam:album': <'Road Songs'>" \
    "'xesam:trackNumber': <1>" "'mpris:length': <int64 30000000>" \
    "'mpris:trackid': <objectpath '/plinkwell/track/1'>"; do
    grep -qF "$want" <<<"$meta" || e2e_fail "Metadata lacks $want: $meta"
done
e2e_wait grep -q '"Playing"' "$MONITOR_LOG" || e2e_fail "no PropertiesChanged to Playing"

# Next: the same commands as the Next Track item.
before=$(mark)
call org.mpris.MediaPlayer2.Player.Next >/dev/null
track_is() { player_prop Metadata | grep -qF "'xesam:trackNumber': <$1>"; }
e2e_wait track_is 2 || e2e_fail "Next: $(player_prop Metadata)"
commands_after "$before" | head -5 | diff <(printf '%s\n' "status cdaudio current track" \
    "stop cdaudio " "status cdaudio position track  2" "seek cdaudio to 00:32:00" "play cdaudio") - ||
    e2e_fail "Next sent other commands"
player_prop Metadata | grep -qF "'xesam:title': <'Song Two'>" || e2e_fail "track 2 title"
e2e_wait grep -q '"Song Two"' "$MONITOR_LOG" || e2e_fail "no PropertiesChanged with track 2"

# PlayPause pauses and resumes as the Pause/Resume item does.
before=$(mark)
call org.mpris.MediaPlayer2.Player.PlayPause >/dev/null
e2e_wait status_is Paused || e2e_fail "PlayPause did not pause: $(player_prop PlaybackStatus)"
[ "$(commands_after "$before" | head -1)" = "stop cdaudio" ] || e2e_fail "pause command"
e2e_wait grep -q '"Paused"' "$MONITOR_LOG" || e2e_fail "no PropertiesChanged to Paused"
before=$(mark)
call org.mpris.MediaPlayer2.Player.PlayPause >/dev/null
e2e_wait status_is Playing || e2e_fail "PlayPause did not resume"
[ "$(commands_after "$before" | head -1)" = "play cdaudio" ] || e2e_fail "resume command"

# Stop, as the Stop item.
before=$(mark)
call org.mpris.MediaPlayer2.Player.Stop >/dev/null
e2e_wait status_is Stopped || e2e_fail "Stop: $(player_prop PlaybackStatus)"
[ "$(commands_after "$before" | head -1)" = "stop cdaudio" ] || e2e_fail "stop command"
e2e_wait grep -q '"Stopped"' "$MONITOR_LOG" || e2e_fail "no PropertiesChanged to Stopped"

# Stopped: seeking does nothing.
before=$(mark)
call org.mpris.MediaPlayer2.Player.Seek 5000000 >/dev/null
sleep 0.3
! commands_after "$before" | grep -v '^status' | grep -q . || e2e_fail "Seek sent a command"

# Quit runs the close sequence.
before=$(mark)
call org.mpris.MediaPlayer2.Quit >/dev/null || true
e2e_wait_gone "$PID" || e2e_fail "Quit did not end the player"
wait "$PID" && rc=0 || rc=$?
[ "$rc" = 0 ] || e2e_fail "player exit code $rc"
tail -n +"$((before + 1))" "$PLATFORM_TRACE" | awk -F'\t' '$1 == "mci" && $2 !~ /^status/ { print $2 }
    $1 == "tray" { print $1 " " $2 " " $3 }' |
    diff <(printf '%s\n' "stop cdaudio" "close cdaudio" "tray delete 1") - || e2e_fail "close sequence"
[ ! -s "$E2E_DIR/player.log" ] || e2e_fail "player wrote: $(cat "$E2E_DIR/player.log")"

# Without any bus the player runs as before and says so once.
DBUS_PID=${E2E_PIDS[0]}
for p in "${E2E_PIDS[@]}"; do
    [ "$(ps -o comm= -p "$p" 2>/dev/null)" = dbus-daemon ] && DBUS_PID=$p
done
kill -TERM "$DBUS_PID"
e2e_wait_gone "$DBUS_PID" || e2e_fail "bus did not end"
rm -f "$BUS" "$PLATFORM_TRACE"
e2e_bg player2 "$PLAYER"
PID=$E2E_LAST_PID
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\t' || e2e_fail "no tip without the bus"
kill -TERM "$PID"
e2e_wait_gone "$PID" || e2e_fail "player did not end"
[ "$(grep -c 'media controls are off' "$E2E_DIR/player2.log")" = 1 ] ||
    e2e_fail "no-bus message: $(cat "$E2E_DIR/player2.log")"
e2e_log "player mpris: ok"
