#!/usr/bin/env bash
# The real installer and the real removal utility on fresh machines, under a
# headless X server, comparing the machine before and after (every file's
# bytes and read-only state in the drive folders, the registry, the Program
# Manager groups):
#   exact: the run cancelled at each point where it can end early, the
#          installer's hand-off to ST4UNST; then a full installation removed
#          through its UninstallString (machine uninstall).
#   crash N: N times, the installer killed with SIGKILL at a random moment of
#          its copy pass, then ST4UNST on the temporary log.
#   removal_e2e.sh exact|crash INSTALLER SNAPSHOT MACHINE [N]
set -euo pipefail
MODE=$1
INSTALLER=$2
SNAPSHOT=$3
MACHINE_TOOL=$4
TRIALS=${5:-100}
PROGRAMS=$(dirname "$INSTALLER")
source "${PW_SOURCE_DIR:-$(dirname "$0")/../../..}/scripts/e2e-lib.sh"
export TZ=UTC
E2E_TIMEOUT=${E2E_TIMEOUT:-20}

e2e_init removal
E2E_NO_TRAY=1 e2e_start_display

source "${PW_SOURCE_DIR:-$(dirname "$0")/../../..}/tests/e2e/setup-common.sh"

# make_machine NAME [FILE-LINES...]: a fresh nt4 machine with the source
# folder and SETUP.LST (the given file lines, or the standard four); prints
# its root.
make_machine() {
    local root="$E2E_DIR/$1"
    shift
    local c="$root/drives/c"
    mkdir -p "$c/WINNT/SYSTEM32" "$c/SRC" "$c/OTHER"
    printf '[Machine]\nPlatform=nt4\n[Drive C]\nType=fixed\n%s' "${FREE:+FreeBytes=$FREE
}" >"$root/machine.ini"
    printf 'player\n' >"$c/SRC/PLINKWEL.EXE"
    printf 'shared library\n' >"$c/SRC/PWSHARE.DLL"
    printf 'read me\n' >"$c/SRC/README.TXT"
    printf 'MZ not a library here\n' >"$c/SRC/BAD.DLL"
    local i
    for i in $(seq 1 40); do printf 'data %s\n' "$i" >"$c/SRC/DATA$i.DAT"; done
    printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Plinkwell]\n"Installed"="yes"\n' \
        >"$c/SRC/PW.REG"
    # A library the machine had before, counted once, that the run replaces.
    printf 'old shared library\n' >"$c/WINNT/SYSTEM32/PWSHARE.DLL"
    {
        printf '[Setup]\nTitle=Plinkwell\nAppExe=Plinkwell.exe\n'
        printf 'DefaultDir=$(ProgramFiles)\\Plinkwell\nAppPath=C:\\Program Files\\Plinkwell\\\n'
        printf '[Files]\n'
        local n=1 line
        if [ $# -eq 0 ]; then
            set -- '1,,PLINKWEL.EXE,Plinkwell.exe,$(AppPath),,,1/1/1999,7' \
                '1,,PWSHARE.DLL,PWSHARE.DLL,$(WinSysPath),,$(Shared),1/1/2001,15' \
                '1,,README.TXT,README.TXT,$(AppPath),,,1/1/1999,8' \
                '1,,PW.REG,PW.REG,$(AppPath),PW.REG,,1/1/1999,60'
        fi
        for line in "$@"; do
            printf 'File%s=%s\n' "$n" "$line"
            n=$((n + 1))
        done
    } >"$c/WINNT/SETUP.LST"
    # The registry as the machine's programs find it, and the AutoPlay
    # command of another player.
    "$SNAPSHOT" "$root" "$PROGRAMS" >/dev/null || e2e_fail "$root: no machine"
    printf 'another player\n' >"$c/OTHER/CDPLAYER.EXE"
    printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs]\n"C:\\\\WINNT\\\\SYSTEM32\\\\PWSHARE.DLL"=dword:00000001\n\n[HKEY_CLASSES_ROOT\\AudioCD\\Shell\\Play\\command]\n@="\\"C:\\\\OTHER\\\\CDPLAYER.EXE\\""\n' \
        >"$c/OTHER/SEED.REG"
    MACHINE_ROOT="$root" "$PROGRAMS/regedit" /S 'C:\OTHER\SEED.REG' || e2e_fail "seed"
    rm "$c/OTHER/SEED.REG"
    echo "$root"
}

# Waits until no removal utility of the machine runs any more.
wait_removal() {
    local root=$1 end=$((SECONDS + E2E_TIMEOUT))
    while pgrep -f "$root/drives/c/WINNT/ST4UNST.EXE" >/dev/null; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
}

# start ROOT ANSWERS: the installer as the bootstrap starts it.
start() {
    local root=$1
    export MACHINE_ROOT="$root" MSGBOX_TRANSCRIPT="$root/boxes" MSGBOX_ANSWERS="$root/answers"
    printf "$2" >"$MSGBOX_ANSWERS"
    : >"$root/drives/c/WINNT/ST5UNST.LOG"
    e2e_bg "installer-$(basename "$root")" "$INSTALLER" 'C:\SRC\' 'C:\WINNT\ST5UNST.LOG' \
        'C:\WINNT\ST4UNST.EXE'
}

compare() {
    local root=$1 what=$2
    "$SNAPSHOT" "$root" "$PROGRAMS" >"$root/after" || e2e_fail "$what: no snapshot"
    if ! diff -a "$root/before" "$root/after" >"$root/difference"; then
        head -40 "$root/difference" >&2
        e2e_fail "$what: the machine differs from the machine before"
    fi
}

# cancel NAME HOW ANSWERS EXPECT [FILE-LINES...]: HOW is welcome, begin or
# copy (the run goes on to the copy pass, where a box ends it); EXPECT is a
# text of the box that ended it.
cancel() {
    local name=$1 how=$2 answers=$3 expect=$4
    shift 4
    local root
    root=$(make_machine "$name" "$@")
    "$SNAPSHOT" "$root" "$PROGRAMS" >"$root/before"
    start "$root" "$answers"
    local pid=$E2E_LAST_PID welcome begin
    welcome=$(setup_wait_dialog) || e2e_fail "$name: no welcome dialog"
    if [ "$how" = welcome ]; then
        setup_press "$welcome" Escape
    else
        setup_press "$welcome" Return
        begin=$(setup_wait_dialog "$welcome") || e2e_fail "$name: no begin dialog"
        if [ "$how" = begin ]; then setup_press "$begin" alt+x; else setup_press "$begin" space; fi
        if [ "$how" = space ]; then
            local space
            space=$(setup_wait_dialog "$begin") || e2e_fail "$name: no disk-space dialog"
            setup_press "$space" Escape
        fi
    fi
    e2e_wait_gone "$pid" || e2e_fail "$name: the installer did not end"
    sleep 0.3
    wait_removal "$root" || e2e_fail "$name: the removal utility did not end"
    grep -qF -- "$expect" "$root/boxes" ||
        e2e_fail "$name: the run did not end at \"$expect\": $(cut -f4 "$root/boxes" | tr '\n' '|')"
    grep -q 'unfinished installation was removed' "$root/boxes" ||
        e2e_fail "$name: no final message of the removal: $(cut -f4 "$root/boxes" | tr '\n' '|')"
    compare "$root" "$name"
    e2e_log "$name: cancelled, removed, the machine as before"
}

run_exact() {
    local std=('1,,PLINKWEL.EXE,Plinkwell.exe,$(AppPath),,,1/1/1999,7'
        '1,,PWSHARE.DLL,PWSHARE.DLL,$(WinSysPath),,$(Shared),1/1/2001,15'
        '1,,README.TXT,README.TXT,$(AppPath),,,1/1/1999,8')
    local missing='1,,GONE.TXT,GONE.TXT,$(AppPath),,,1/1/1999,5'
    local points=0
    cancel welcome welcome 'Yes\n' 'Are you sure you want to Exit'
    cancel begin begin 'Yes\n' 'Are you sure you want to Exit'
    # The disk-space dialog of a drive without room: Exit Setup.
    FREE=2048 cancel disk-space space 'Yes\n' 'Are you sure you want to Exit'
    # In the copy pass: a source file that is missing, answered with Abort
    # and Yes, before the first file, between two files, after the last; and
    # the question before a shared file replaces the machine's copy.
    cancel copy-before copy 'Abort\nYes\n' 'GONE.TXT' "$missing" "${std[@]}"
    cancel copy-between copy 'Abort\nYes\n' 'GONE.TXT' "${std[0]}" "$missing" "${std[1]}" "${std[2]}"
    cancel copy-after copy 'No\nYes\nAbort\nYes\n' 'GONE.TXT' "${std[@]}" "$missing"
    cancel replace copy 'Yes\n' 'Setup is about to replace a pre-existing file' "${std[@]}"
    # A registration that fails (a library that cannot be loaded): Abort, Yes.
    cancel registration copy 'No\nYes\nAbort\nYes\n' 'BAD.DLL' "${std[@]}" \
        '1,,BAD.DLL,BAD.DLL,$(AppPath),$(DLLSelfRegister),,1/1/1999,22' \
        '1,,PW.REG,PW.REG,$(AppPath),PW.REG,,1/1/1999,60'
    points=8

    # One setup at a time: while an installer waits at its welcome dialog,
    # a second installer and a removal wait with the box of their own and
    # are cancelled (Retry, then Cancel) without changing anything; then the
    # first is cancelled and its hand-off removes what it did.
    local busy='Another installation or removal is running on this machine.' root welcome
    root=$(make_machine concurrent)
    "$SNAPSHOT" "$root" "$PROGRAMS" >"$root/before"
    start "$root" 'Yes\n'
    local first=$E2E_LAST_PID
    welcome=$(setup_wait_dialog) || e2e_fail "concurrent: no welcome dialog"
    printf 'Retry\nCancel\n' >"$root/answers2"
    local rc=0
    MSGBOX_ANSWERS="$root/answers2" MSGBOX_TRANSCRIPT="$root/boxes2" timeout 60 \
        "$INSTALLER" 'C:\SRC\' 'C:\WINNT\ST5UNST.LOG' 'C:\WINNT\ST4UNST.EXE' \
        >"$root/second.log" 2>&1 || rc=$?
    [ "$rc" = 1 ] || e2e_fail "concurrent: the second installer ended with $rc"
    [ "$(grep -cF -- "$busy" "$root/boxes2")" = 2 ] ||
        e2e_fail "concurrent: the second installer did not wait with its box: $(cut -f4 "$root/boxes2" | tr '\n' '|')"
    printf 'Cancel\n' >"$root/answers3"
    rc=0
    MSGBOX_ANSWERS="$root/answers3" MSGBOX_TRANSCRIPT="$root/boxes3" timeout 60 \
        "$root/drives/c/WINNT/ST4UNST.EXE" -n 'C:\WINNT\ST5UNST.LOG' -f >"$root/removal.log" 2>&1 ||
        rc=$?
    [ "$rc" = 1 ] || e2e_fail "concurrent: the removal ended with $rc"
    grep -qF -- "$busy" "$root/boxes3" || e2e_fail "concurrent: the removal did not wait with its box"
    setup_press "$welcome" Escape
    e2e_wait_gone "$first" || e2e_fail "concurrent: the first installer did not end"
    sleep 0.3
    wait_removal "$root" || e2e_fail "concurrent: the hand-off's removal did not end"
    grep -q 'unfinished installation was removed' "$root/boxes" ||
        e2e_fail "concurrent: no final message of the hand-off: $(cut -f4 "$root/boxes" | tr '\n' '|')"
    compare "$root" concurrent
    e2e_log "concurrent: a second installer and a removal waited, were cancelled; the machine as before"

    # A full installation, then its removal as the user starts it.
    local root
    root=$(make_machine full)
    "$SNAPSHOT" "$root" "$PROGRAMS" >"$root/before"
    start "$root" 'No\nYes\n'
    local pid=$E2E_LAST_PID welcome begin
    welcome=$(setup_wait_dialog) || e2e_fail "full: no welcome dialog"
    setup_press "$welcome" Return
    begin=$(setup_wait_dialog "$welcome") || e2e_fail "full: no begin dialog"
    setup_press "$begin" space
    e2e_wait_gone "$pid" || e2e_fail "full: the installer did not end"
    grep -q 'completed successfully' "$root/boxes" || e2e_fail "full: $(cut -f4 "$root/boxes")"
    "$MACHINE_TOOL" --root "$root" programs | grep -q $'\tPlinkwell\t' ||
        e2e_fail "full: not registered for removal"
    printf 'Yes\n' >"$MSGBOX_ANSWERS"
    "$MACHINE_TOOL" --root "$root" uninstall plinkwell || e2e_fail "full: the removal failed"
    grep -q "'Plinkwell' was removed" "$root/boxes" || e2e_fail "full: no final message"
    compare "$root" full
    e2e_log "full: installed, removed through its UninstallString, the machine as before"
    e2e_log "cancel points covered: $points"
}

run_crash() {
    local lines=() i
    for i in $(seq 1 40); do
        lines+=("1,,DATA$i.DAT,DATA$i.DAT,\$(AppPath),,,1/1/1999,8")
        [ $((i % 10)) = 5 ] && lines+=('1,,PWSHARE.DLL,PWSHARE.DLL,$(WinSysPath),,$(Shared),1/1/2001,15')
    done
    local trial root pid welcome begin delay
    for trial in $(seq 1 "$TRIALS"); do
        root=$(make_machine "crash$trial" "${lines[@]}")
        "$SNAPSHOT" "$root" "$PROGRAMS" >"$root/before"
        start "$root" 'No\nYes\n'
        pid=$E2E_LAST_PID
        welcome=$(setup_wait_dialog) || e2e_fail "trial $trial: no welcome dialog"
        setup_press "$welcome" Return
        begin=$(setup_wait_dialog "$welcome") || e2e_fail "trial $trial: no begin dialog"
        # A random moment of the copy pass (it takes about a second here).
        delay=$(awk -v r=$RANDOM 'BEGIN { printf "%.3f", r / 32768 * 1.2 }')
        xdotool windowactivate --sync "$begin" >/dev/null 2>&1 || true
        sleep 0.3
        xdotool key space
        sleep "$delay"
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        # The utility on the temporary log, as the hand-off would start it.
        printf '' >"$MSGBOX_ANSWERS"
        if [ -e "$root/drives/c/WINNT/ST5UNST.LOG" ]; then
            MACHINE_ROOT="$root" "$root/drives/c/WINNT/ST4UNST.EXE" -n 'C:\WINNT\ST5UNST.LOG' \
                -e 3 -f >"$root/removal.log" 2>&1 ||
                e2e_fail "trial $trial (killed after ${delay}s): removal failed: $(cat "$root/removal.log") $(cut -f4 "$root/boxes" | tr '\n' '|')"
        else
            # The run got to its end before the kill: removed as the user would.
            printf 'Yes\n' >"$MSGBOX_ANSWERS"
            "$MACHINE_TOOL" --root "$root" uninstall plinkwell >"$root/removal.log" 2>&1 ||
                e2e_fail "trial $trial: the removal of the finished run failed"
        fi
        compare "$root" "trial $trial (killed after ${delay}s)"
        rm -rf "$root"
    done
    e2e_log "$TRIALS trials: killed in the copy pass, removed, the machine as before"
}

case $MODE in
exact) run_exact ;;
crash) run_crash ;;
*) e2e_fail "unknown mode $MODE" ;;
esac
