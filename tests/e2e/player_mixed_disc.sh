#!/usr/bin/env bash
# The player over a mixed-mode disc image (a data track first), read with
# error-corrected reads: Play From Start plays the two audio tracks to the
# end of the disc, every frame once, and nothing of the data track; Previous
# on the first audio track starts it again. An unknown MCI_CDAUDIO_READ is
# reported and the default used.
set -euo pipefail
source "$(dirname "$0")/player-common.sh"
MAKE_IMAGE=${2:?usage: $0 PATH-TO-plinkwell PATH-TO-make_disc_image}

e2e_init player-mixed-disc
e2e_start_display
# Data 00:02:00-00:04:00, then two tracks of four seconds: 00:10:00 in all.
"$MAKE_IMAGE" "$E2E_DIR" disc d150 300 300 >/dev/null
player_env unused
export MCI_CDAUDIO_DEVICE="image:$E2E_DIR/disc.cue"
export AUDIO_OUTPUT="file:$E2E_DIR/out.wav"
export MCI_CDAUDIO_SPEED=3 MCI_CDAUDIO_READ=paranoia
unset AUX_VOLUME_DEVICE MCI_CDAUDIO_PLAYBACK
mkdir -p "$(dirname "$SETTINGS")"
printf '[3001000]\nTitle=Mixed\n' >"$SETTINGS"
WAV="$E2E_DIR/out.wav"
BIN="$E2E_DIR/disc.bin"
wav_data() { od -An -tu4 -j40 -N4 "$WAV" | tr -d ' '; }

e2e_bg player "$PLAYER"
PID=$E2E_LAST_PID
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tPlinkwell$' || e2e_fail "no icon"
[ "$(mci_reply 'status cdaudio number of tracks')" = 3 ] || e2e_fail "track count"
[ "$(mci_reply 'status cdaudio length')" = "00:10:00" ] || e2e_fail "disc length"
[ ! -s "$MSGBOX_TRANSCRIPT" ] || e2e_fail "a box (the disc index?): $(cat "$MSGBOX_TRANSCRIPT")"

# Play From Start: the first audio track.
open_menu
xdotool key p
current_is() { [ "$(mci_reply 'status cdaudio current track')" = "$1" ]; }
e2e_wait current_is 2 || e2e_fail "Play From Start: track $(mci_reply 'status cdaudio current track')"
# Previous on it: the data track is passed over, track 2 starts again.
open_menu
xdotool key k
e2e_wait_line "$PLATFORM_TRACE" $'^mci\tstatus cdaudio position track  1\t0\t00:02:00$' ||
    e2e_fail "Previous did not ask for track 1"
sleep 1.2
current_is 2 || e2e_fail "Previous: track $(mci_reply 'status cdaudio current track')"

# To the end: the audio tracks' frames, once each, and not a byte of data.
audio=$(( (300 + 300) * 2352 ))
whole() { [ "$(wav_data)" -ge "$audio" ] && grep -q $'^mci\tstatus cdaudio mode\t0\tstopped$' \
    <(tail -n 3 "$PLATFORM_TRACE"); }
E2E_TIMEOUT=60 e2e_wait whole || e2e_fail "play did not end: $(wav_data) bytes"
skip=$((150 * 2352))
# What Previous restarted was heard twice: the tail of the file is the whole
# of the audio, in order.
cmp -s <(tail -c "$audio" "$WAV") <(tail -c +$((skip + 1)) "$BIN") ||
    e2e_fail "the WAV file's last frames are not the audio tracks"
head_bytes=$(( $(wav_data) - audio ))
cmp -s <(tail -c +45 "$WAV" | head -c "$head_bytes") <(tail -c +$((skip + 1)) "$BIN" | head -c "$head_bytes") ||
    e2e_fail "the sound before Previous is not the start of track 2"
! grep -q $'^audio\t\\(skipped\\|repaired\\|error\\)' "$PLATFORM_TRACE" || e2e_fail "a clean image had repairs"

open_menu
xdotool key c
e2e_wait_gone "$PID" || e2e_fail "player did not end"
! grep -v 'media controls are off' "$E2E_DIR/player.log" | grep -q . ||
    e2e_fail "player wrote: $(cat "$E2E_DIR/player.log")"

# An unknown way of reading: said on standard error, the image read plainly.
rm -f "$PLATFORM_TRACE"
MCI_CDAUDIO_READ=careful e2e_bg player2 "$PLAYER"
PID=$E2E_LAST_PID
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tPlinkwell$' || e2e_fail "no icon (2)"
grep -q 'MCI_CDAUDIO_READ="careful" is not paranoia, fast or plain; using plain' \
    "$E2E_DIR/player2.log" || e2e_fail "no message: $(cat "$E2E_DIR/player2.log")"
kill -TERM "$PID"
e2e_wait_gone "$PID" || e2e_fail "player did not end (2)"
e2e_log "player mixed disc: ok"
