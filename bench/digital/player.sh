#!/usr/bin/env bash
# The player over a disc image played digitally into a WAV file, under Xvfb
# with trayer: its resident size idle (beside a minimal Qt tray program) and
# while playing, and the share of one core it takes while playing.
#   bench/digital/player.sh [seconds]   (default 20: each phase's length)
set -euo pipefail
cd "$(dirname "$0")/../.."
wait_s=${1:-20}

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j4 --target plinkwell minimal_tray make_disc_image >/dev/null

export PW_SOURCE_DIR=$PWD
source scripts/e2e-lib.sh
e2e_init bench-digital
e2e_start_display 1024x768

# Ten one-minute tracks, so play outlasts the measurement.
build/tests/e2e/make_disc_image "$E2E_DIR" disc 4500 4500 4500 4500 4500 4500 4500 4500 4500 4500 >/dev/null
mkdir -p "$XDG_CONFIG_HOME/Plinkwell"
printf '[10100000]\nTitle=Bench Tones\n' >"$XDG_CONFIG_HOME/Plinkwell/Plinkwell.ini"
export MCI_CDAUDIO_DEVICE="image:$E2E_DIR/disc.cue" AUDIO_OUTPUT="file:$E2E_DIR/out.wav"
unset AUX_VOLUME_DEVICE MCI_CDAUDIO_PLAYBACK MCI_CDAUDIO_SPEED

e2e_bg player build/bin/plinkwell
player=$E2E_LAST_PID
e2e_bg minimal build/bin/minimal_tray
minimal=$E2E_LAST_PID
icon=$(e2e_icon_window Plinkwell) || e2e_fail "the player's icon did not appear"
e2e_icon_window minimal_tray >/dev/null || e2e_fail "the minimal program's icon did not appear"

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# The menu once before the idle figure, so that what it costs to show is
# not counted as the cost of playing.
xdotool mousemove --window "$icon" 11 11 click 3
sleep 1
xdotool key Escape
echo "waiting ${wait_s}s with both idle..."
sleep "$wait_s"
idle=$(rss "$player")
m=$(rss "$minimal")

# Play From Start from the menu.
xdotool mousemove --window "$icon" 11 11 click 3
sleep 1
xdotool key p
sleep 2
t0=$(ticks "$player")
s0=$(date +%s.%N)
peak=$idle
for _ in $(seq "$wait_s"); do
    sleep 1
    r=$(rss "$player")
    [ "$r" -gt "$peak" ] && peak=$r
done
t1=$(ticks "$player")
s1=$(date +%s.%N)
hz=$(getconf CLK_TCK)
echo "minimal tray         VmRSS ${m} kB"
echo "player idle          VmRSS ${idle} kB"
awk -v p="$idle" -v m="$m" 'BEGIN { printf "idle ratio           %.2f (target 1.20 or less)\n", p / m }'
echo "player playing       VmRSS ${peak} kB (peak)"
awk -v a="$peak" -v b="$idle" 'BEGIN { printf "above idle           %d kB (target 4096 or less)\n", a - b }'
awk -v t="$((t1 - t0))" -v hz="$hz" -v a="$s0" -v b="$s1" \
    'BEGIN { printf "CPU while playing    %.2f %% of one core (target under 2)\n", 100 * t / hz / (b - a) }'
wav=$(stat -c %s "$E2E_DIR/out.wav")
echo "sound written        $(( (wav - 44) / 176400 )) s"
