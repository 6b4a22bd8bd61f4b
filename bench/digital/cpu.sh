#!/usr/bin/env bash
# The digital drive playing at speed 1 into a WAV file beside the paced-copy
# baseline (the same PCM to the same output, one sector every 1/75 s), both
# measured over the same stretch of time: the share of a core, wake-ups and
# context switches a second, each as a ratio to the baseline of its pair.
# Then the first frame and the position error (digital_play first/position).
#   bench/digital/cpu.sh [seconds] [pairs]   (default 60 s, 3 pairs)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
pairs=${2:-3}
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j4 --target digital_play digital_paced_copy >/dev/null
out=$(mktemp /tmp/pw-digital-cpu.XXXXXX)
trap 'rm -f "$out"' EXIT
for i in $(seq "$pairs"); do
    # Both make their image first, then measure from the same second on.
    start=$(($(date +%s) + 3))
    build/bench/digital/digital_play cpu "$seconds" "$start" >"$out.p" &
    p=$!
    build/bench/digital/digital_paced_copy "$seconds" "$start" >"$out.c"
    wait "$p"
    paste -d' ' <(grep 'cpu_percent' "$out.p") "$out.c" | tee -a "$out"
    rm -f "$out.p" "$out.c"
done
# Fields: player cpu_percent P wakeups_per_s W switches_per_s S copy cpu_percent ...
awk '
function med(a, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return a[int((n + 1) / 2)]
}
function span(a, n) { return sprintf("%.2f-%.2f", a[1], a[n]) }
{
    n++; pc[n] = $3; pw[n] = $5; ps[n] = $7; cc[n] = $10; cw[n] = $12; cs[n] = $14
    rc[n] = $3 / $10; rw[n] = $5 / $12; rs[n] = $7 / $14
}
END {
    printf "%-22s %10s %10s %8s %14s\n", "", "player", "baseline", "ratio", "ratio range"
    printf "%-22s %10.3f %10.3f %8.2f %14s\n", "CPU, % of a core", med(pc, n), med(cc, n), med(rc, n), span(rc, n)
    printf "%-22s %10.1f %10.1f %8.2f %14s\n", "wake-ups a second", med(pw, n), med(cw, n), med(rw, n), span(rw, n)
    printf "%-22s %10.1f %10.1f %8.2f %14s\n", "switches a second", med(ps, n), med(cs, n), med(rs, n), span(rs, n)
    printf "(medians of %d pairs of %s s each)\n", n, "'"$seconds"'"
}' "$out"
build/bench/digital/digital_play first 1
build/bench/digital/digital_play position "$seconds"
