#!/usr/bin/env bash
# Seeking within a track from the desktop's media controls, with playerctl on
# a private session bus: SetPosition and Seek send "seek cdaudio to" the new
# place and then the play command, the position follows, and a seek past the
# track's end goes on to the next track.
set -euo pipefail
source "$(dirname "$0")/player-common.sh"

e2e_init player-seek
e2e_start_display
printf '%s\n' 00:30 00:40 00:20 >"$E2E_DIR/disc"
player_env "$E2E_DIR/disc"

BUS="$XDG_RUNTIME_DIR/bus"
e2e_bg dbus dbus-daemon --session --nofork --address="unix:path=$BUS"
e2e_wait test -S "$BUS" || e2e_fail "no bus"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$BUS"
pc() { playerctl -p Plinkwell "$@"; }
status_is() { [ "$(pc status)" = "$1" ]; }

e2e_bg player "$PLAYER"
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tPlinkwell' || e2e_fail "tip never set"
e2e_wait pc status || e2e_fail "player not on the bus: $(cat "$E2E_DIR/player.log")"

mark() { wc -l <"$PLATFORM_TRACE"; }
# The command strings sent after trace line $1, without the poll's requests.
commands_after() {
    tail -n +"$(($1 + 1))" "$PLATFORM_TRACE" |
        awk -F'\t' '$1 == "mci" && $2 !~ /^status cdaudio (mode|current track|length|start position|position)$/ { print $2 }'
}
# position_between LOW HIGH: playerctl's position (seconds) lies in [LOW, HIGH].
position_between() {
    local p
    p=$(pc position) || return 1
    awk -v p="$p" -v a="$1" -v b="$2" 'BEGIN { exit !(p >= a && p <= b) }'
}
can_seek() { [ "$(gdbus call --session -d org.mpris.MediaPlayer2.Plinkwell -o /org/mpris/MediaPlayer2 \
    -m org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player CanSeek)" = "(<$1>,)" ]; }

# Stopped: nothing to seek in.
e2e_wait can_seek false || e2e_fail "CanSeek while stopped"
e2e_wait pc play || e2e_fail "playerctl play"
e2e_wait status_is Playing || e2e_fail "Play: $(pc status)"
e2e_wait can_seek true || e2e_fail "CanSeek while playing"

# SetPosition: 20 s into track 1, which starts at 00:02:00.
before=$(mark)
pc position 20
e2e_wait position_between 20 23 || e2e_fail "position after SetPosition: $(pc position)"
commands_after "$before" | grep -v '^status' | head -2 |
    diff <(printf '%s\n' "seek cdaudio to 00:22:00" "play cdaudio") - || e2e_fail "SetPosition's commands"
grep -q $'^mci\tseek cdaudio to 00:22:00\t0\t' "$PLATFORM_TRACE" || e2e_fail "seek result"

# Seek back 15 s: about 5 s into the track.
before=$(mark)
pc position 15-
e2e_wait position_between 5 9 || e2e_fail "position after Seek back: $(pc position)"
commands_after "$before" | grep -v '^status' | head -2 | {
    read -r seek && read -r play
    [[ "$seek" =~ ^seek\ cdaudio\ to\ 00:0[789]:[0-9][0-9]$ ]] && [ "$play" = "play cdaudio" ]
} || e2e_fail "Seek's commands: $(commands_after "$before" | grep -v '^status' | head -2)"

# Seek past the end of the 30 s track: the next track, from its start.
before=$(mark)
pc position 40+
track_is() { [ "$(pc metadata xesam:trackNumber)" = "$1" ]; }
e2e_wait track_is 2 || e2e_fail "Seek past the end: track $(pc metadata xesam:trackNumber)"
commands_after "$before" | grep -v '^status' | head -3 |
    diff <(printf '%s\n' "stop cdaudio " "seek cdaudio to 00:32:00" "play cdaudio") - ||
    e2e_fail "a seek past the end is not Next"
e2e_wait position_between 0 3 || e2e_fail "position on track 2: $(pc position)"

# Paused: a move resumes play there.
pc pause
e2e_wait status_is Paused || e2e_fail "Pause"
e2e_wait can_seek true || e2e_fail "CanSeek while paused"
before=$(mark)
pc position 10
e2e_wait status_is Playing || e2e_fail "not playing after a move while paused"
e2e_wait position_between 10 13 || e2e_fail "position after a move while paused: $(pc position)"
commands_after "$before" | grep -v '^status' | head -2 |
    diff <(printf '%s\n' "seek cdaudio to 00:42:00" "play cdaudio") - || e2e_fail "paused move's commands"

pc stop
e2e_wait can_seek false || e2e_fail "CanSeek after Stop"
[ ! -s "$E2E_DIR/player.log" ] || e2e_fail "player wrote: $(cat "$E2E_DIR/player.log")"
e2e_log "player seek: ok"
