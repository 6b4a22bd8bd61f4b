#!/usr/bin/env bash
# The player over a disc image, played digitally into a WAV file: Play From
# Start, Pause from the menu, a left click to resume, and play to the end of
# the disc. The file then holds the disc's frames exactly once, in order.
set -euo pipefail
source "$(dirname "$0")/player-common.sh"
MAKE_IMAGE=${2:?usage: $0 PATH-TO-plinkwell PATH-TO-make_disc_image}

e2e_init player-digital
e2e_start_display
# Three tracks of four seconds: 00:12:00 in all.
"$MAKE_IMAGE" "$E2E_DIR" disc 300 300 300 >/dev/null
player_env unused
export MCI_CDAUDIO_DEVICE="image:$E2E_DIR/disc.cue"
export AUDIO_OUTPUT="file:$E2E_DIR/out.wav"
export MCI_CDAUDIO_SPEED=2
unset AUX_VOLUME_DEVICE MCI_CDAUDIO_PLAYBACK
mkdir -p "$(dirname "$SETTINGS")"
printf '[3001200]\nTitle=Three Tones\n' >"$SETTINGS"
WAV="$E2E_DIR/out.wav"
BIN="$E2E_DIR/disc.bin"

# The samples the WAV header counts so far.
wav_data() { od -An -tu4 -j40 -N4 "$WAV" | tr -d ' '; }
data_above() { [ "$(wav_data)" -gt "$1" ]; }
count_cmd() { e2e_count "$PLATFORM_TRACE" "$(printf '^mci\t%s\t' "$1")"; }
at_least() { [ "$(count_cmd "$1")" -ge "$2" ]; }

e2e_bg player "$PLAYER"
PID=$E2E_LAST_PID
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tPlinkwell$' || e2e_fail "no icon"
grep -q $'^audio\topen\tfile:'"$WAV" "$PLATFORM_TRACE" || e2e_fail "the WAV output was not opened"
[ "$(mci_reply 'status cdaudio length')" = "00:12:00" ] || e2e_fail "disc length"
# The start's volume (level 32767 on both channels) is the stream at unity.
awk -F'\t' '$1 == "aux" && $2 == "set" { w = $4 } END { exit w != "0x7fff7fff" }' \
    "$PLATFORM_TRACE" || e2e_fail "start volume: $(grep '^aux' "$PLATFORM_TRACE")"
[ "$(wav_data)" = 0 ] || e2e_fail "sound before play"

open_menu
xdotool key p
e2e_wait data_above 176400 || e2e_fail "play wrote no sound"

# Pause from the menu: the file stops growing.
stops=$(count_cmd "stop cdaudio")
open_menu
xdotool key u
e2e_wait at_least "stop cdaudio" $((stops + 1)) || e2e_fail "Pause sent no stop"
sleep 0.3
paused=$(wav_data)
sleep 1
[ "$(wav_data)" = "$paused" ] || e2e_fail "sound while paused"
[ $((paused % 2352)) = 0 ] || e2e_fail "pause fell inside a sector"

# A left click resumes where play stopped.
plays=$(count_cmd "play cdaudio")
xdotool mousemove --window "$(player_icon)" 11 11 click 1
e2e_wait at_least "play cdaudio" $((plays + 1)) || e2e_fail "left click did not resume"
e2e_wait data_above "$paused" || e2e_fail "no sound after resume"

# To the end of the disc: every frame once, in order.
total=$(stat -c %s "$BIN")
whole() { [ "$(wav_data)" = "$total" ]; }
E2E_TIMEOUT=60 e2e_wait whole || true
[ "$(wav_data)" = "$total" ] || e2e_fail "wrote $(wav_data) of $total bytes"
cmp -s <(tail -c +45 "$WAV") "$BIN" || e2e_fail "the WAV file's frames are not the disc's"
e2e_wait_line "$PLATFORM_TRACE" $'^mci\tstatus cdaudio mode\t0\tstopped$' || e2e_fail "not stopped at the end"

open_menu
xdotool key c
e2e_wait_gone "$PID" || e2e_fail "player did not end"
wait "$PID" && rc=0 || rc=$?
[ "$rc" = 0 ] || e2e_fail "player exit code $rc"
[ ! -s "$MSGBOX_TRANSCRIPT" ] || e2e_fail "unexpected boxes: $(cat "$MSGBOX_TRANSCRIPT")"
e2e_log "player digital: ok"
