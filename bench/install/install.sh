#!/usr/bin/env bash
# The installer's disk-space and copy passes beside plain loops, measured in
# one run; prints the times and their ratios, and the syncs per file of the
# copy pass (strace) beside the loop's one.
#   bench/install/install.sh [BUILD_DIR] [FILES] [MEGABYTES]
# Defaults: build, 2000 small files, a 200 MB file in three parts. The folders
# it works in are removed at the end.
set -euo pipefail
build=${1:-build}
files=${2:-2000}
mb=${3:-200}
bench="$build/bench/install/bench_install"
[ -x "$bench" ] || { echo "build the bench_install target first ($bench)" >&2; exit 1; }
work=$(mktemp -d /tmp/pw-bench-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
root="$work/root"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
best() { # best of three runs of: bench_install MODE ROOT
    local t b=""
    for _ in 1 2 3; do
        t=$("$bench" "$@")
        b=$(awk -v a="$t" -v b="$b" 'BEGIN { print (b == "" || a < b) ? a : b }')
    done
    echo "$b"
}

echo "== $files small files"
"$bench" prepare-files "$root" "$files"
tally=$(best tally "$root")
copy=$("$bench" copy "$root")
loop=$(best loop "$root")
echo "disk-space pass: ${tally} s"
echo "copy pass:       ${copy} s"
echo "copy + fsync loop: ${loop} s"
echo "ratio copy pass / loop:                 $(ratio "$copy" "$loop") (target 3)"
echo "ratio disk-space + copy pass / loop:    $(ratio "$(awk -v a="$tally" -v b="$copy" 'BEGIN{print a+b}')" "$loop")"

if command -v strace >/dev/null; then
    # Syncs grow with the number of files, so a list of 200 gives the same
    # figure per file; the syncs of opening the machine are taken off.
    n=200
    "$bench" prepare-files "$root" "$n"
    count() {
        strace -f -qq -e trace=fsync,fdatasync,sync,syncfs,sync_file_range -o "$work/strace" "$bench" "$@" >/dev/null
        grep -cE '^[0-9]+ +(fsync|fdatasync|sync|syncfs|sync_file_range)\(' "$work/strace" || true
    }
    base=$(count open "$root")
    pass=$(count copy "$root")
    echo "syncs per file: copy pass $(awk -v a="$pass" -v b="$base" -v n="$n" 'BEGIN { printf "%.2f", (a - b) / n }'), loop 1.00"
    for call in fdatasync fsync; do
        grep -cE "^[0-9]+ +$call\\(" "$work/strace" | sed "s/^/  $call in the copy pass of $n files: /"
    done
fi

echo "== a ${mb} MB file in three parts"
"$bench" prepare-split "$root" "$mb"
src="$root/machine/drives/c/SRC"
split=$("$bench" copy "$root")
start=$(date +%s.%N)
cat "$src/BIG.1" "$src/BIG.2" "$src/BIG.3" >"$work/joined"
sync "$work/joined"
end=$(date +%s.%N)
catsync=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
cmp "$work/joined" "$root/machine/drives/c/APP/BIG.DAT" || { echo "the joined file differs" >&2; exit 1; }
echo "copy pass (join and install): ${split} s"
echo "cat of the parts + sync:      ${catsync} s"
echo "ratio: $(ratio "$split" "$catsync") (target 1.5)"
