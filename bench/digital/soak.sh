#!/usr/bin/env bash
# Underruns of a long digital play at speed 1 into a WAV file while a
# parallel build (-j4, rebuilt from scratch in a loop) loads the machine.
#   bench/digital/soak.sh [seconds]   (default 600)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j4 --target digital_soak >/dev/null

load_dir=$(mktemp -d /tmp/pw-soak-load.XXXXXX)
setsid bash -c "while :; do rm -rf '$load_dir/b'; cmake -S . -B '$load_dir/b' -G Ninja -DPW_BENCH=OFF >/dev/null 2>&1; cmake --build '$load_dir/b' -j4 >/dev/null 2>&1; done" &
load=$!
stop_load() {
    kill -- "-$load" 2>/dev/null || true
    wait "$load" 2>/dev/null || true
    rm -rf "$load_dir"
}
trap stop_load EXIT
echo "playing ${seconds}s with a -j4 build running..."
build/bench/digital/digital_soak "$seconds"
