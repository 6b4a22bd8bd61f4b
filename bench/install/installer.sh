#!/usr/bin/env bash
# The real installer end to end, through the setup starter under Xvfb: a
# setup disk of Plinkwell's files and N small files more, the welcome and
# begin dialogs pressed, every box answered OK (MSGBOX_ANSWERS). Timed from
# the press that starts the installation to the installer's end, beside the
# engine's copy pass over the same N files (bench_install copy), a copy +
# fsync loop of them and the same loop with the copy pass's durability
# (bench_install floor), each pair in the same round, interleaved, into fresh
# folders. Prints the time per file, the cost per file added between two
# sizes against the loop's, and the installer's peak resident size (VmHWM)
# beside a minimal Qt Widgets program showing one dialog. The same disk is
# also installed by a whole unattended run (setup --unattended), timed from
# the starter's start to its end. Nothing is deleted while the rounds run:
# each round's machine and folders are moved aside (ext4 looks past inodes
# deleted in the last minute when it allocates one, which would slow
# whichever side created its files next).
#   bench/install/installer.sh [BUILD_DIR] [SIZES] [ROUNDS]
# Defaults: build, "200 2000", 3 rounds. A benchmark: it never fails on speed.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
sizes=${2:-200 2000}
rounds=${3:-3}
bin="$build/installer"
bench="$build/bench/install/bench_install"
minimal="$build/bench/install/minimal_dialog"
for f in "$bin/setup" "$bin/installer" "$bin/st4unst" "$bin/regedit" "$bench" "$minimal"; do
    [ -x "$f" ] || { echo "build $f first (targets setup installer st4unst regedit bench_install minimal_dialog distribution)" >&2; exit 1; }
done
[ -f "$build/setup-disk/SETUP.LST" ] || { echo "build the distribution target first" >&2; exit 1; }
bin=$(cd "$bin" && pwd)
bench=$(cd "$(dirname "$bench")" && pwd)/bench_install
minimal=$(cd "$(dirname "$minimal")" && pwd)/minimal_dialog
disk0=$(cd "$build/setup-disk" && pwd)

export PW_SOURCE_DIR=$PWD
source scripts/e2e-lib.sh
source tests/e2e/setup-common.sh
e2e_init bench-installer
e2e_start_display 1024x768
setup_start_wm
unset PLATFORM_TRACE MSGBOX_TRANSCRIPT MACHINE_HOST_MENU
export MACHINE_HOST_MENU=0

now() { date +%s.%N; }
stats() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END {
    m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
    printf "%.3f (%.3f-%.3f)", m, a[1], a[NR] }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END {
    printf "%.6f", (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
per_file() { # times, files: ms a file
    local -a r=()
    for x in $1; do r+=("$(awk -v x="$x" -v n="$2" 'BEGIN { printf "%.5f", x * 1000 / n }')"); done
    stats "${r[@]}"
}
ratios() {
    local -a a=($1) b=($2) r=()
    for i in "${!a[@]}"; do r+=("$(awk -v x="${a[$i]}" -v y="${b[$i]}" 'BEGIN { printf "%.4f", x / y }')"); done
    stats "${r[@]}"
}
# moves a finished round's folder aside instead of deleting it
kept=0
set_aside() {
    [ -e "$1" ] || return 0
    kept=$((kept + 1))
    mkdir -p "$E2E_DIR/kept"
    mv "$1" "$E2E_DIR/kept/$kept"
}
hwm() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null || true; }

# disk N: Plinkwell's disk with N small files more in its list.
make_disk() {
    local n=$1 d="$E2E_DIR/disk$1"
    rm -rf "$d"
    cp -r "$disk0" "$d"
    local day
    day=$(awk -F, '/^File1=/ { print $8 }' "$d/SETUP.LST")
    for ((i = 1; i <= n; i++)); do
        head -c $((512 + i % 7 * 300)) /dev/zero | tr '\0' 'p' >"$d/FILE$i.DAT"
        echo "File$((i + 4))=1,,FILE$i.DAT,FILE$i.DAT,\$(AppPath),,,$day,$((512 + i % 7 * 300))"
    done >>"$d/SETUP.LST"
    echo "$d"
}

# install DISK ROOT: prints "seconds peak-kB" of one installation.
install_once() {
    local disk=$1 root=$2
    set_aside "$root"
    printf 'OK\nOK\nOK\nOK\nOK\n' >"$E2E_DIR/answers"
    rm -f "$E2E_DIR/answers.pos"
    MACHINE_ROOT=$root MSGBOX_ANSWERS="$E2E_DIR/answers" "$bin/setup" "$disk" \
        >"$E2E_DIR/setup.log" 2>&1 &
    local starter=$!
    local welcome begin pid="" peak=0 t0 t1 h
    welcome=$(setup_wait_dialog) || e2e_fail "no welcome dialog (see $E2E_DIR/setup.log)"
    setup_press "$welcome" Return
    begin=$(setup_wait_dialog "$welcome") || e2e_fail "no begin dialog"
    pid=$(xdotool getwindowpid "$begin")
    xdotool windowactivate --sync "$begin" >/dev/null 2>&1 || true
    sleep 0.3
    t0=$(now)
    xdotool key space
    while kill -0 "$pid" 2>/dev/null; do
        h=$(hwm "$pid")
        [ -n "$h" ] && [ "$h" -gt "$peak" ] && peak=$h
        sleep 0.05
    done
    t1=$(now)
    wait "$starter" || e2e_fail "the starter's exit status $? (see $E2E_DIR/setup.log)"
    [ -f "$root/drives/c/Program Files/Plinkwell/FILE1.DAT" ] ||
        e2e_fail "the installation put no files (see $E2E_DIR/setup.log)"
    awk -v a="$t0" -v b="$t1" -v p="$peak" 'BEGIN { printf "%.6f %d\n", b - a, p }'
}

# unattended DISK ROOT: prints "seconds" of one whole unattended run
# (setup --unattended, no window: the starter, the installer and its end).
unattended_once() {
    local disk=$1 root=$2 t0 t1
    set_aside "$root"
    t0=$(now)
    MACHINE_ROOT=$root DISPLAY='' "$bin/setup" --unattended "$disk" >"$E2E_DIR/unattended.log" 2>&1 ||
        e2e_fail "setup --unattended: status $? (see $E2E_DIR/unattended.log)"
    t1=$(now)
    [ -f "$root/drives/c/Program Files/Plinkwell/FILE1.DAT" ] ||
        e2e_fail "the unattended installation put no files (see $E2E_DIR/unattended.log)"
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}

declare -A inst_med loop_med
for n in $sizes; do
    disk=$(make_disk "$n")
    "$bench" prepare-files "$E2E_DIR/engine" "$n"
    inst=() copy=() loop=() floor=() peaks=() quiet=()
    for ((r = 1; r <= rounds; r++)); do
        kept=$((kept + 1))
        "$bench" keep "$E2E_DIR/engine" "$E2E_DIR/kept/$kept"
        copy+=("$("$bench" copy "$E2E_DIR/engine")")
        loop+=("$("$bench" loop "$E2E_DIR/engine")")
        floor+=("$("$bench" floor "$E2E_DIR/engine")")
        read -r t p < <(install_once "$disk" "$E2E_DIR/machine")
        inst+=("$t")
        peaks+=("$p")
        quiet+=("$(unattended_once "$disk" "$E2E_DIR/machine")")
    done
    inst_med[$n]=$(median "${inst[@]}")
    loop_med[$n]=$(median "${loop[@]}")
    echo "== $n files more, $rounds rounds"
    echo "installer, begin pressed to its end: $(per_file "${inst[*]}" "$n") ms a file ($(stats "${inst[@]}") s)"
    echo "setup --unattended, whole run:       $(per_file "${quiet[*]}" "$n") ms a file ($(stats "${quiet[@]}") s)"
    echo "engine's copy pass:                  $(per_file "${copy[*]}" "$n") ms a file"
    echo "copy + fsync loop:                   $(per_file "${loop[*]}" "$n") ms a file"
    echo "the loop with the copy pass's durability: $(per_file "${floor[*]}" "$n") ms a file"
    echo "  ratio installer / loop:  $(ratios "${inst[*]}" "${loop[*]}")"
    echo "  ratio unattended / loop: $(ratios "${quiet[*]}" "${loop[*]}")"
    echo "  ratio copy pass / loop:  $(ratios "${copy[*]}" "${loop[*]}")"
    echo "  ratio unattended / loop with the same durability: $(ratios "${quiet[*]}" "${floor[*]}")"
    echo "  ratio copy pass / loop with the same durability:  $(ratios "${copy[*]}" "${floor[*]}")"
    echo "  installer's peak VmHWM:  $(stats "${peaks[@]}") kB"
done

prev=""
for n in $sizes; do
    if [ -n "$prev" ]; then
        awk -v a="${inst_med[$prev]}" -v b="${inst_med[$n]}" -v la="${loop_med[$prev]}" \
            -v lb="${loop_med[$n]}" -v p="$prev" -v q="$n" 'BEGIN {
            i = (b - a) * 1000 / (q - p); l = (lb - la) * 1000 / (q - p)
            printf "cost a file added from %d to %d files: installer %.3f ms, loop %.3f ms, ratio %.2f\n", p, q, i, l, (l > 0 ? i / l : 0) }'
    fi
    prev=$n
done

# The baseline of the resident size: one dialog shown, its peak after 3 s.
base=()
for ((r = 1; r <= rounds; r++)); do
    "$minimal" 3 &
    mpid=$!
    peak=0
    while kill -0 "$mpid" 2>/dev/null; do
        h=$(hwm "$mpid")
        [ -n "$h" ] && [ "$h" -gt "$peak" ] && peak=$h
        sleep 0.05
    done
    base+=("$peak")
done
echo "minimal Qt Widgets program, one dialog: peak VmHWM $(stats "${base[@]}") kB"
