#!/usr/bin/env bash
# Underruns of a long digital play at speed 1 into a WAV file while a
# parallel build (-j$(nproc), rebuilt from scratch in a loop) loads the
# machine. The image is made before the play and the load start together.
#   bench/digital/soak.sh [seconds]   (default 600)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
jobs=$(nproc)
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j4 --target digital_soak >/dev/null

# The image of a long play takes a few seconds to make: play starts at
# $start, when the load starts too.
start=$(($(date +%s) + 15))
build/bench/digital/digital_soak "$seconds" "$start" &
soak=$!
load_dir=$(mktemp -d /tmp/pw-soak-load.XXXXXX)
stop_load() {
    [ -n "${load:-}" ] && { kill -- "-$load" 2>/dev/null || true; wait "$load" 2>/dev/null || true; }
    rm -rf "$load_dir"
}
trap stop_load EXIT
wait_s=$((start - $(date +%s)))
[ "$wait_s" -gt 0 ] && sleep "$wait_s"
setsid bash -c "while :; do rm -rf '$load_dir/b'; cmake -S . -B '$load_dir/b' -G Ninja -DPW_BENCH=OFF >/dev/null 2>&1; cmake --build '$load_dir/b' -j$jobs >/dev/null 2>&1; done" &
load=$!
echo "playing ${seconds}s with a -j$jobs build running..."
wait "$soak"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
