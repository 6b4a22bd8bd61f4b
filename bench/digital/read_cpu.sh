#!/usr/bin/env bash
# The digital drive's CPU at speed 1 with error-corrected reads from a
# misbehaving drive, beside plain reads of the same clean image, as a ratio.
#   bench/digital/read_cpu.sh [seconds] [runs]   (default 10 s, 3 runs each)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
runs=${2:-3}
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j4 --target digital_read_cpu >/dev/null
figure() { build/bench/digital/digital_read_cpu "$1" "$seconds" 2>/dev/null | awk '{ print $3 }'; }
median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
p=(); f=(); b=()
for _ in $(seq "$runs"); do
    p+=("$(figure paranoia)"); f+=("$(figure fast)"); b+=("$(figure plain)")
done
mp=$(printf '%s\n' "${p[@]}" | median)
mf=$(printf '%s\n' "${f[@]}" | median)
mb=$(printf '%s\n' "${b[@]}" | median)
echo "plain reads, clean disc        ${mb} % of one core (median of $runs)"
echo "fast reads, misbehaving drive  ${mf} % of one core"
echo "paranoia, misbehaving drive    ${mp} % of one core"
awk -v p="$mp" -v f="$mf" -v b="$mb" 'BEGIN { printf "ratio paranoia / plain        %.2f\nratio fast / plain            %.2f\n", p / b, f / b }'
