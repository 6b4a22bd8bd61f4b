#!/usr/bin/env bash
# The tray icon on an X server with an XEmbed tray host: the taskbar query says
# yes, and a left click, a double click and a right click reach the icon's
# window as one, two more left-button releases and one right-button release.
set -euo pipefail
probe="$PW_BINARY_DIR/tests/platform/shell/tray_click_probe"
work=$(mktemp -d /tmp/pw-tray-xcb-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

wait_for() {  # wait_for <seconds> <command...>
    local until=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $until ] || return 1
        sleep 0.1
    done
}
has_display() { [ -s "$work/display" ]; }
count_is() { [ "$(grep -c '^msg' "$work/out")" -ge "$1" ]; }

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
# Bounds generous enough for a loaded two-core machine; each wait ends as soon as it holds.
wait_for 30 has_display || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 2>"$work/trayer.log" &
pids+=($!)
wait_for 30 xdotool search --class trayer || { echo "trayer did not start"; cat "$work/trayer.log"; exit 1; }

QT_QPA_PLATFORM=xcb "$probe" >"$work/out" 2>"$work/probe.log" &
pids+=($!)
wait_for 30 xdotool search --class tray_click_probe || { echo "no icon window"; cat "$work/probe.log"; exit 1; }
win=$(xdotool search --class tray_click_probe | head -1)

fail() { echo "FAIL: $1"; echo "--- probe output"; cat "$work/out"; exit 1; }
grep -qx 'taskbar 1' "$work/out" || fail "the taskbar query should answer 1 with a tray up"
grep -qx 'add 1' "$work/out" || fail "NIM_ADD refused"

xdotool mousemove --window "$win" 8 8 click 1
wait_for 10 count_is 1 || fail "left click delivered nothing"
sleep 0.6  # past the double-click interval
xdotool mousemove --window "$win" 8 8 click --repeat 2 --delay 80 1
wait_for 10 count_is 3 || fail "a double click should give two left-button releases"
sleep 0.6
xdotool mousemove --window "$win" 8 8 click 3
wait_for 10 count_is 4 || fail "right click delivered nothing"
sleep 0.5

expected=$'msg 1793 1 514\nmsg 1793 1 514\nmsg 1793 1 514\nmsg 1793 1 517'
[ "$(grep '^msg' "$work/out")" = "$expected" ] || fail "unexpected messages"
echo "tray clicks on xcb: ok"
