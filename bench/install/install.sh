#!/usr/bin/env bash
# The installer's copy pass and the removal utility beside plain loops, each
# pair measured in the same run, interleaved (A B A B ...), each side into a
# fresh folder made the same way at the same moment; prints every figure as
# a ratio to its baseline (median, min and max over the rounds, pair by
# pair), the syncs, stats and opens per file of both sides (strace), and a
# large file in three parts beside `cat` of the parts and `sync`. The copy
# pass is set beside two loops: copy + fsync, and the same loop with the
# copy pass's durability (a durable record line and log line before each
# file), which is the floor of what the installer promises, run once in
# order and once with its syncs overlapped as far as the promise allows.
#   bench/install/install.sh [BUILD_DIR] [SIZES] [MEGABYTES] [ROUNDS]
# Defaults: build, "200 2000 20000" files, a 200 MB file, 5 rounds. SIZES
# "none" measures the file in three parts alone. The folders it works in are
# removed at the end. A benchmark: it never fails on speed.
set -euo pipefail
build=${1:-build}
sizes=${2:-200 2000 20000}
[ "$sizes" != none ] || sizes=
mb=${3:-200}
rounds=${4:-5}
bench="$build/bench/install/bench_install"
unst="$build/installer/st4unst"
[ -x "$bench" ] || { echo "build the bench_install target first ($bench)" >&2; exit 1; }
[ -x "$unst" ] || { echo "build the st4unst target first ($unst)" >&2; exit 1; }
work=$(mktemp -d /tmp/pw-bench-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
# median, min and max of the numbers given
stats() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END {
    m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
    printf "%.2f (%.2f-%.2f)", m, a[1], a[NR] }'; }
ratios() { # A-times B-times (space-separated, same count): ratio pair by pair
    local -a a=($1) b=($2) r=()
    for i in "${!a[@]}"; do r+=("$(awk -v x="${a[$i]}" -v y="${b[$i]}" 'BEGIN { printf "%.4f", x / y }')"); done
    stats "${r[@]}"
}
ms_per_file() { # times, files
    local -a t=($1) r=()
    for x in "${t[@]}"; do r+=("$(awk -v x="$x" -v n="$2" 'BEGIN { printf "%.5f", x * 1000 / n }')"); done
    stats "${r[@]}"
}
# The removal utility, unattended but drawing its progress window (offscreen).
remove() {
    printf 'OK\nOK\nOK\n' >"$root/answers"
    MACHINE_ROOT="$machine" MSGBOX_ANSWERS="$root/answers" QT_QPA_PLATFORM=offscreen \
        "$unst" -n 'C:\WINNT\BENCH.LOG' -f >/dev/null 2>&1
}
# strace counts of one command per file: syncs, stats, opens
counts() { # FILES COMMAND...
    local n=$1
    shift
    strace -f -qq -o "$work/strace" "$@" >/dev/null 2>&1 || true
    awk -v n="$n" '
        /^[0-9]+ +(fsync|fdatasync|sync|syncfs|sync_file_range)\(/ { s++ }
        /^[0-9]+ +(stat|lstat|fstat|newfstatat|statx|fstatat64)\(/ { t++ }
        /^[0-9]+ +(open|openat|openat2|creat)\(/ { o++ }
        END { printf "syncs %.2f, stats %.1f, opens %.1f a file", s / n, t / n, o / n }' "$work/strace"
}

# Each size has a machine of its own, and nothing is deleted while files are
# being created: each copy round's files are moved aside (bench_install
# keep) and put back for the removal rounds, which come after every size's
# copy rounds. ext4 looks past inodes deleted in the last minute when it
# allocates one, so a folder whose files were just deleted makes creating
# files slower, for whichever side meets it.
declare -A copies loops floors overlaps
for n in $sizes; do
    root="$work/root.$n"
    "$bench" prepare-files "$root" "$n"
    copy=() loop=() floor=() overlap=()
    for ((i = 1; i <= rounds; i++)); do
        "$bench" keep "$root" "$work/kept.$n.$((i - 1))"
        copy+=("$("$bench" copy "$root")")
        loop+=("$("$bench" loop "$root")")
        floor+=("$("$bench" floor "$root")")
        overlap+=("$("$bench" overlap "$root")")
    done
    "$bench" keep "$root" "$work/kept.$n.$rounds"
    copies[$n]="${copy[*]}" loops[$n]="${loop[*]}" floors[$n]="${floor[*]}"
    overlaps[$n]="${overlap[*]}"
done

for n in $sizes; do
    root="$work/root.$n"
    machine="$root/machine"
    rem=() unl=()
    for ((i = 1; i <= rounds; i++)); do
        "$bench" restore "$root" "$work/kept.$n.$i"
        t0=$(now)
        remove
        t1=$(now)
        rem+=("$(elapsed "$t0" "$t1")")
        t0=$(now)
        "$bench" unlink "$root/loop" >/dev/null
        t1=$(now)
        unl+=("$(elapsed "$t0" "$t1")")
        [ -z "$(ls -A "$machine/drives/c/APP")" ] || { echo "the removal left files" >&2; exit 1; }
    done
    echo "== $n small files, $rounds rounds"
    echo "copy pass:    $(ms_per_file "${copies[$n]}" "$n") ms a file"
    echo "copy + fsync: $(ms_per_file "${loops[$n]}" "$n") ms a file"
    echo "copy + fsync with a durable record and log line first: $(ms_per_file "${floors[$n]}" "$n") ms a file"
    echo "the same, file n's data sync beside file n+1's record and log syncs: $(ms_per_file "${overlaps[$n]}" "$n") ms a file"
    echo "  ratio copy pass / loop: $(ratios "${copies[$n]}" "${loops[$n]}")"
    echo "  ratio copy pass / loop with the same durability: $(ratios "${copies[$n]}" "${floors[$n]}")"
    echo "  ratio durable loop / loop: $(ratios "${floors[$n]}" "${loops[$n]}")"
    echo "  ratio durable loop overlapped / loop: $(ratios "${overlaps[$n]}" "${loops[$n]}")"
    echo "removal (st4unst -f, whole process): $(ms_per_file "${rem[*]}" "$n") ms a file"
    echo "unlink + fsync of the folder:        $(ms_per_file "${unl[*]}" "$n") ms a file"
    echo "  ratio removal / unlink loop: $(ratios "${rem[*]}" "${unl[*]}")"
    if command -v strace >/dev/null && [ "$n" -le 2000 ]; then
        "$bench" reset "$root"
        base=$(counts 1 "$bench" open "$root")
        echo "  (opening the machine alone: $base)"
        echo "  copy pass: $(counts "$n" "$bench" copy "$root")"
        echo "  loop:      $(counts "$n" "$bench" loop "$root")"
        echo "  durable loop: $(counts "$n" "$bench" floor "$root")"
        echo "  overlapped:   $(counts "$n" "$bench" overlap "$root")"
        printf 'OK\nOK\nOK\n' >"$root/answers"
        echo "  removal:   $(counts "$n" env MACHINE_ROOT="$machine" MSGBOX_ANSWERS="$root/answers" \
            QT_QPA_PLATFORM=offscreen "$unst" -n 'C:\WINNT\BENCH.LOG' -f)"
        echo "  unlink:    $(counts "$n" "$bench" unlink "$root/loop")"
    fi
done

root="$work/root"
machine="$root/machine"
echo "== a ${mb} MB file in three parts, $rounds rounds"
"$bench" prepare-split "$root" "$mb"
src="$machine/drives/c/SRC"
split=() cat=()
for ((i = 1; i <= rounds; i++)); do
    "$bench" reset "$root"
    split+=("$("$bench" copy "$root")")
    t0=$(now)
    cat "$src/BIG.1" "$src/BIG.2" "$src/BIG.3" >"$root/loop/joined"
    sync "$root/loop/joined"
    t1=$(now)
    cat+=("$(elapsed "$t0" "$t1")")
    cmp "$root/loop/joined" "$machine/drives/c/APP/BIG.DAT" || { echo "the joined file differs" >&2; exit 1; }
done
echo "copy pass (join and install): $(stats "${split[@]}") s"
echo "cat of the parts + sync:      $(stats "${cat[@]}") s"
echo "  ratio: $(ratios "${split[*]}" "${cat[*]}")"
