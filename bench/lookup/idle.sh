#!/usr/bin/env bash
# The idle player with the title lookup on beside the same player with it
# off, both started in the same run under Xvfb with trayer, on the same
# unnamed three-track disc (so the lookup has run, against the local fake
# server, and both show the disc index): CPU time, resident size, PSS and
# wakeups per second over the measuring window, each as on / off. A
# benchmark: it reports, it never fails on the figures.
#   bench/lookup/idle.sh [seconds]     (default 60, after the lookup and a 5 s settle)
set -euo pipefail
cd "$(dirname "$0")/../.."
wait_s=${1:-60}
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j4 --target plinkwell >/dev/null

export PW_SOURCE_DIR=$PWD
source scripts/e2e-lib.sh
e2e_init bench-lookup
e2e_start_display 1024x768
printf '%s\n' 00:30 00:40 00:20 >"$E2E_DIR/disc"
export MCI_CDAUDIO_DEVICE="virtual:$E2E_DIR/disc" AUX_VOLUME_DEVICE=virtual

python3 tests/e2e/lookup_scenario.py one >"$E2E_DIR/scenario.json"
e2e_bg fake python3 tests/platform/lookup/fake_services.py --scenario "$E2E_DIR/scenario.json" \
    --port-file "$E2E_DIR/port" --log "$E2E_DIR/requests" --lifetime $((wait_s + 120))
e2e_wait test -s "$E2E_DIR/port" || e2e_fail "the fake server did not start"
base="http://127.0.0.1:$(cat "$E2E_DIR/port")"

# start NAME LOOKUP: a player of its own (settings, runtime folder, cache).
start() {
    local home="$E2E_DIR/$1"
    mkdir -p "$home/config" "$home/runtime" "$home/cache"
    chmod 700 "$home/runtime"
    XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" XDG_CACHE_HOME="$home/cache" \
        PLINKWELL_LOOKUP="$2" e2e_bg "$1" build/bin/plinkwell
}
start on "$base,$base,$base"
on=$E2E_LAST_PID
start off off
off=$E2E_LAST_PID
e2e_wait sh -c "ls '$E2E_DIR'/on/cache/plinkwell/covers/*.png" || e2e_fail "the lookup did not finish"
[ "$(xdotool search --onlyvisible --name '^CD Index$' | wc -l)" = 2 ] || e2e_fail "not two disc indexes"

alive() { kill -0 "$1" 2>/dev/null || e2e_fail "a player ended during the measurement"; }
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
pss() { awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup"; }
# CPU time in clock ticks (user + system) and context switches of every thread.
cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
switches() {
    cat /proc/"$1"/task/*/status 2>/dev/null |
        awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n + 0 }'
}

sleep 5
alive "$on"
alive "$off"
c0n=$(cpu "$on") c0f=$(cpu "$off") w0n=$(switches "$on") w0f=$(switches "$off")
t0=$(date +%s.%N)
echo "measuring both idle for ${wait_s}s..."
sleep "$wait_s"
alive "$on"
alive "$off"
c1n=$(cpu "$on") c1f=$(cpu "$off") w1n=$(switches "$on") w1f=$(switches "$off")
t1=$(date +%s.%N)
awk -v cn="$((c1n - c0n))" -v cf="$((c1f - c0f))" -v wn="$((w1n - w0n))" -v wf="$((w1f - w0f))" \
    -v rn="$(rss "$on")" -v rf="$(rss "$off")" -v pn="$(pss "$on")" -v pf="$(pss "$off")" \
    -v hz="$(getconf CLK_TCK)" -v t0="$t0" -v t1="$t1" 'BEGIN {
    s = t1 - t0
    printf "%-24s %12s %12s %8s\n", "", "lookup on", "lookup off", "ratio"
    printf "%-24s %12.3f %12.3f %8s\n", "CPU s over the window", cn / hz, cf / hz,
           cf ? sprintf("%.2f", cn / cf) : "-"
    printf "%-24s %12d %12d %8.2f\n", "VmRSS kB", rn, rf, rn / rf
    printf "%-24s %12d %12d %8.2f\n", "Pss kB", pn, pf, pn / pf
    printf "%-24s %12.2f %12.2f %8.2f  (over %.1f s)\n", "wakeups per second", wn / s, wf / s,
           wf ? wn / wf : 0, s
}'
