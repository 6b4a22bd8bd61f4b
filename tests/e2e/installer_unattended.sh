#!/usr/bin/env bash
# Plinkwell installed and removed without a window and without a display
# (setup --unattended, machine uninstall --unattended), one case a run:
#   nt4      the default destination; plain progress lines when piped; the
#            transcript (--log); a removal that cannot finish (a file in
#            use) lists what stayed, the next one finishes; the machine is
#            then as before; output into a pipe without a reader, of the
#            installation and of its removal
#   win95    a given destination, under a pseudo-terminal (the progress bar
#            redrawn in place); removed, the machine as before
#   answers  overwrite no and ask (cancelled, the machine as after the first
#            installation), yes (installed again); a busy machine (failed,
#            unchanged); remote details missing and given (failed, the
#            machine as before); a destination that cannot be made (failed,
#            the machine as before); bad switches; a disk that cannot be read
#   disks    a two-disk set: the disk changed when asked for, the
#            installation the one-disk kit makes
#   routes   the same answers through the wizard (scripted boxes, under
#            Xvfb) and unattended: the same boxes, files, registry and log
#   installer_unattended.sh SETUP MACHINE_TOOL REGEDIT DISK SET CASE
set -euo pipefail
SETUP=$1
MACHINE_TOOL=$(realpath "$2")
export SETUP_REGEDIT=$3
DISK=$4
SET=$5
CASE=$6
source "${PW_SOURCE_DIR:-$(dirname "$0")/../..}/scripts/e2e-lib.sh"
source "$(dirname "$0")/setup-common.sh"
export TZ=UTC

e2e_init "installer-unattended-$CASE"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM MSGBOX_ANSWERS MSGBOX_TRANSCRIPT SETUP_UI

# machine NAME [PLATFORM]: a machine prepared by the starter, without the
# temporary log that preparing made; its snapshot in NAME.before.
machine() {
    local root="$E2E_DIR/$1" windir=WINNT
    mkdir -p "$root"
    [ "${2:-nt4}" = win95 ] && windir=WINDOWS
    printf '[Machine]\nPlatform=%s\n' "${2:-nt4}" >"$root/machine.ini"
    # shellcheck disable=SC2086
    MACHINE_ROOT="$root" "$SETUP" --prepare ${PREPARE_DISKS:-"$DISK"} >"$E2E_DIR/$1.prepare" ||
        e2e_fail "$1: setup --prepare"
    rm "$root/drives/c/$windir/TEMP/PWSETUP.LOG"
    SETUP_WINDIR=$windir snapshot "$1" >"$E2E_DIR/$1.before"
}
snapshot() { SETUP_WINDIR=${SETUP_WINDIR:-WINNT} setup_snapshot "$E2E_DIR/$1"; }

# unattended NAME STATUS ARGS...: setup --unattended ARGS on the machine
# NAME, its transcript in NAME.log, standard error in NAME.err (a file, not
# a terminal); the exit status must be STATUS.
unattended() {
    local name=$1 want=$2 status=0
    shift 2
    MACHINE_ROOT="$E2E_DIR/$name" "$SETUP" --unattended --log "$E2E_DIR/$name.log" "$@" \
        >"$E2E_DIR/$name.out" 2>"$E2E_DIR/$name.err" || status=$?
    [ "$status" = "$want" ] ||
        e2e_fail "$name $*: status $status, not $want: $(cat "$E2E_DIR/$name.err")"
}
# boxes NAME: the boxes of the transcript (title, flags, answer, text); the
# steps have empty flags.
boxes() { awk -F'\t' '$2 != ""' "$E2E_DIR/$1.log"; }
# has_box NAME TITLE FLAGS ANSWER TEXT: the transcript holds that box (its
# text starting with TEXT).
has_box() {
    boxes "$1" | grep -qF -- "$(printf '%s\t%s\t%s\t%s' "$2" "$3" "$4" "$5")" ||
        e2e_fail "$1: no box $3/$4 \"$5\": $(cat "$E2E_DIR/$1.log")"
}
same_as() {
    snapshot "$1" >"$E2E_DIR/$1.now"
    diff "$E2E_DIR/$2" "$E2E_DIR/$1.now" >&2 || e2e_fail "$1: the machine is not as $3"
}
done_text="Plinkwell Setup was completed successfully."

# remove NAME: machine uninstall --unattended, then the machine is as before.
remove() {
    MACHINE_ROOT="$E2E_DIR/$1" env -u DISPLAY "$MACHINE_TOOL" uninstall --unattended Plinkwell \
        >"$E2E_DIR/$1.removal" 2>&1 || e2e_fail "$1: removal: status $?: $(cat "$E2E_DIR/$1.removal")"
    grep -qF "ST4UNST: 'Plinkwell' was removed from your computer." "$E2E_DIR/$1.removal" ||
        e2e_fail "$1: $(cat "$E2E_DIR/$1.removal")"
    same_as "$1" "$1.before" "before the installation"
}

case $CASE in
nt4)
    machine nt4
    unattended nt4 0 "$DISK"
    dest="$E2E_DIR/nt4/drives/c/Program Files/Plinkwell"
    cmp "$DISK/Plinkwell.exe" "$dest/Plinkwell.exe" || e2e_fail "the player is not installed"
    has_box nt4 "Plinkwell Setup" 0 1 "$done_text"
    # A field escapes its backslashes.
    grep -qxF $'Plinkwell Setup\t\t\t''Copying C:\\Program Files\\Plinkwell\\Plinkwell.exe' \
        "$E2E_DIR/nt4.log" || e2e_fail "no copy step: $(cat "$E2E_DIR/nt4.log")"
    grep -qF "$(printf '\t\t\tExit status 0 (installed)')" "$E2E_DIR/nt4.log" || e2e_fail "no end step"
    # Piped: plain lines, the file and each tenth, never a redrawn line.
    grep -qxF 'setup: 0% C:\Program Files\Plinkwell\Plinkwell.exe' "$E2E_DIR/nt4.err" ||
        e2e_fail "no file line: $(cat "$E2E_DIR/nt4.err")"
    grep -qx 'setup: 100%' "$E2E_DIR/nt4.err" || e2e_fail "no 100% line: $(cat "$E2E_DIR/nt4.err")"
    grep -qF "setup: Plinkwell Setup: $done_text [OK]" "$E2E_DIR/nt4.err" || e2e_fail "no box line"
    if grep -q $'\r\|\e' "$E2E_DIR/nt4.err"; then e2e_fail "a terminal's line on a pipe"; fi
    # A removal that cannot finish lists what stayed and keeps the rest for
    # the next one.
    # A file in use (another process holds its lock) is left (Ignore).
    e2e_bg holder flock -o "$dest/Plinkwell.exe" sleep 120
    holder=$E2E_LAST_PID
    e2e_wait grep -q . /proc/locks || true
    status=0
    MACHINE_ROOT="$E2E_DIR/nt4" "$MACHINE_TOOL" uninstall --unattended Plinkwell \
        >"$E2E_DIR/partial" 2>&1 || status=$?
    [ $status = 1 ] || e2e_fail "a removal that left a file: status $status: $(cat "$E2E_DIR/partial")"
    grep -qxF 'ST4UNST:   C:\Program Files\Plinkwell\Plinkwell.exe' "$E2E_DIR/partial" ||
        e2e_fail "what stayed is not listed: $(cat "$E2E_DIR/partial")"
    grep -qF 'machine: "Plinkwell" was not completely removed' "$E2E_DIR/partial" ||
        e2e_fail "$(cat "$E2E_DIR/partial")"
    kill "$holder"
    e2e_wait_gone "$holder" || e2e_fail "the lock holder did not end"
    remove nt4
    # Output into a pipe whose reader has gone: writes that fail are no
    # reason to leave half an installation, and the status still comes.
    machine piped
    set +e
    MACHINE_ROOT="$E2E_DIR/piped" "$SETUP" --unattended --log "$E2E_DIR/piped.log" "$DISK" 2>&1 |
        { exec 0<&-; }
    status=${PIPESTATUS[0]}
    set -e
    [ "$status" = 0 ] || e2e_fail "piped: status $status: $(cat "$E2E_DIR/piped.log")"
    grep -qF "$(printf '\t\t\tExit status 0 (installed)')" "$E2E_DIR/piped.log" ||
        e2e_fail "piped: no end step: $(cat "$E2E_DIR/piped.log")"
    # The removal into such a pipe, too (the removal utility says what it
    # removed).
    set +e
    MACHINE_ROOT="$E2E_DIR/piped" env -u DISPLAY "$MACHINE_TOOL" uninstall --unattended Plinkwell \
        2>&1 | { exec 0<&-; }
    status=${PIPESTATUS[0]}
    set -e
    [ "$status" = 0 ] || e2e_fail "piped: removal: status $status"
    same_as piped piped.before "before the installation"
    ;;
win95)
    machine win95 win95
    # Under a pseudo-terminal: one line redrawn in place, with the bar, the
    # percentage, the file and the rate.
    MACHINE_ROOT="$E2E_DIR/win95" script -qec \
        "$(printf '%q ' "$SETUP" --unattended --dir 'C:\Apps\Plink Well' "$DISK")" /dev/null \
        >"$E2E_DIR/tty" 2>&1 || e2e_fail "win95: status $?: $(cat "$E2E_DIR/tty")"
    [ -f "$E2E_DIR/win95/drives/c/Apps/Plink Well/Plinkwell.exe" ] ||
        e2e_fail "not installed into the given destination"
    tr '\r' '\n' <"$E2E_DIR/tty" | grep -qE '^(.\[K)?\[=*>? *\] +[0-9]+%  .*Plinkwell\.(exe|svg)' ||
        e2e_fail "no progress bar on the terminal: $(cat -v "$E2E_DIR/tty")"
    grep -q $'\r' "$E2E_DIR/tty" || e2e_fail "the bar is not redrawn in place"
    if grep -qx 'setup: [0-9]*%' "$E2E_DIR/tty"; then e2e_fail "plain lines on a terminal"; fi
    SETUP_WINDIR=WINDOWS remove win95
    ;;
answers)
    machine answers
    unattended answers 0 "$DISK"
    snapshot answers >"$E2E_DIR/installed"
    # Overwrite no, and ask (the default of "Cancel setup?" is Yes): the
    # run is cancelled and its removal leaves the first installation alone.
    for answer in no ask; do
        unattended answers 3 --overwrite=$answer "$DISK"
        boxes answers | grep -q $'^Plinkwell Setup\t52\t6\t' || e2e_fail "$answer: not cancelled"
        grep -qF 'Exit status 3 (cancelled)' "$E2E_DIR/answers.log" || e2e_fail "$answer: no end step"
        same_as answers installed "after the first installation ($answer)"
    done
    # Yes: No to "Cancel setup?", Yes to "continue?", installed again.
    unattended answers 0 --overwrite=yes "$DISK"
    [ "$(boxes answers | grep -c $'\t52\t' || true)" = 1 ] || e2e_fail "yes: $(boxes answers)"
    boxes answers | grep -q $'^Plinkwell Setup\t52\t7\t.*Cancel setup?' || e2e_fail "yes: $(boxes answers)"
    boxes answers | grep -q $'^Plinkwell Setup\t308\t6\t.*continue?' || e2e_fail "yes: $(boxes answers)"
    has_box answers "Plinkwell Setup" 0 1 "$done_text"

    # A machine busy with another installation: refused at once, nothing
    # changed.
    snapshot answers >"$E2E_DIR/answers.idle"
    e2e_bg busy flock -o "$E2E_DIR/answers/setup.lock" sleep 120
    busy=$E2E_LAST_PID
    e2e_wait grep -q "$(stat -c %i "$E2E_DIR/answers/setup.lock")" /proc/locks ||
        e2e_fail "the lock was not taken"
    unattended answers 1 --overwrite=yes "$DISK"
    grep -qF 'Another installation or removal is running on this machine.' "$E2E_DIR/answers.err" ||
        e2e_fail "busy: $(cat "$E2E_DIR/answers.err")"
    kill "$busy"
    e2e_wait_gone "$busy" || e2e_fail "the lock holder did not end"
    same_as answers answers.idle "before the refused run"

    # A destination that cannot be made: a read-only drive. Failed, and the
    # machine is as before.
    machine locked
    printf '[Drive E]\nFolder=drives/e\nReadOnly=1\n' \
        >>"$E2E_DIR/locked/machine.ini"
    mkdir -p "$E2E_DIR/locked/drives/e"
    snapshot locked >"$E2E_DIR/locked.before"
    unattended locked 1 --dir 'E:\Plinkwell' "$DISK"
    boxes locked | grep -qF 'Could not create directory:\nE:\\Plinkwell' ||
        e2e_fail "locked: $(boxes locked)"
    grep -qF 'Exit status 1 (failed)' "$E2E_DIR/locked.log" || e2e_fail "locked: no end step"
    same_as locked locked.before "before the failed run"
    [ -z "$(ls -A "$E2E_DIR/locked/drives/e")" ] || e2e_fail "the read-only drive changed"

    # A remote server whose list leaves its address and protocol open: without
    # the switches the run fails, naming them; with them they reach the
    # registration (whose client tool this machine lacks: failed too).
    cp -r "$DISK" "$E2E_DIR/rdisk"
    printf 'AppDescription=Plinkwell Server\n' >"$E2E_DIR/rdisk/SERVER.VBR"
    sed -i "s|^File4=.*|&\nFile5=1,,SERVER.VBR,SERVER.VBR,\$(AppPath),\$(REMOTE),,1/3/2027,32\nRemote5=,,0|" \
        "$E2E_DIR/rdisk/SETUP.LST"
    PREPARE_DISKS="$E2E_DIR/rdisk" machine remote
    unattended remote 1 "$E2E_DIR/rdisk"
    grep -qF 'The remote server Plinkwell Server (C:\\Program Files\\Plinkwell\\SERVER.VBR) needs its network address and protocol: give --remote-address=ADDRESS and --remote-protocol=PROTOCOL' \
        "$E2E_DIR/remote.log" || e2e_fail "remote: $(cat "$E2E_DIR/remote.log")"
    same_as remote remote.before "before the run without the remote details"
    unattended remote 1 --remote-address=srv1 --remote-protocol=ncacn_ip_tcp "$E2E_DIR/rdisk"
    grep -qF 'Remote server Plinkwell Server: address srv1, protocol ncacn_ip_tcp' "$E2E_DIR/remote.log" ||
        e2e_fail "remote: $(cat "$E2E_DIR/remote.log")"
    boxes remote | grep -qF "unable to run the program 'CLIREG32.EXE'" || e2e_fail "remote: $(boxes remote)"
    same_as remote remote.before "before the run with the remote details"

    # Bad switches: status 2 and a message, no machine made.
    for bad in --bogus --overwrite=maybe "--dir C:\\a\\..\\..\\x" "--dir relative" --dir; do
        status=0
        # shellcheck disable=SC2086
        MACHINE_ROOT="$E2E_DIR/bad" "$SETUP" --unattended $bad "$DISK" >"$E2E_DIR/bad.out" 2>&1 ||
            status=$?
        [ $status = 2 ] || e2e_fail "$bad: status $status: $(cat "$E2E_DIR/bad.out")"
        grep -q '^usage: setup' "$E2E_DIR/bad.out" || e2e_fail "$bad: $(cat "$E2E_DIR/bad.out")"
    done
    [ ! -e "$E2E_DIR/bad" ] || e2e_fail "a bad command line made a machine"
    # The installer refuses a SETUP_UI it does not know, before any window.
    status=0
    SETUP_UI=windowless MACHINE_ROOT="$E2E_DIR/answers" "$SETUP" "$DISK" >"$E2E_DIR/ui.out" 2>&1 ||
        status=$?
    [ $status = 2 ] || e2e_fail "SETUP_UI=windowless: status $status: $(cat "$E2E_DIR/ui.out")"
    grep -qF 'SETUP_UI=windowless: it is unattended:<options file>' "$E2E_DIR/ui.out" ||
        e2e_fail "$(cat "$E2E_DIR/ui.out")"
    # A disk that cannot be read, and a set named without its second disk.
    unattended nodisk 4 "$E2E_DIR/nowhere"
    unattended nodisk 4 "$SET/1"
    grep -qF "on disk 2, but one disk was given" "$E2E_DIR/nodisk.err" || e2e_fail "$(cat "$E2E_DIR/nodisk.err")"
    [ ! -e "$E2E_DIR/nodisk" ] || e2e_fail "an unreadable disk made a machine"
    ;;
disks)
    # installed NAME: drive C: and the registry without the list the starter
    # copied (its disk numbers differ) and the log (its times do), then the
    # log's actions.
    installed() {
        snapshot "$1" | grep -v -e '/SETUP\.LST ' -e '/ST4UNST\.LOG'
        awk -F'\t' '$1 == "action" { print $2 " " $3 }' \
            "$E2E_DIR/$1/drives/c/Program Files/Plinkwell/ST4UNST.LOG"
    }
    machine one
    unattended one 0 "$DISK"
    installed one >"$E2E_DIR/one.state"
    PREPARE_DISKS="$SET/1 $SET/2" machine two
    unattended two 0 "$SET/1" "$SET/2"
    has_box two "Setup Message" 49 1 "Please insert the disk labeled:"
    grep -qF "Disk 2 put into drive D: ($SET/2)" "$E2E_DIR/two.log" || e2e_fail "$(cat "$E2E_DIR/two.log")"
    installed two >"$E2E_DIR/two.state"
    diff "$E2E_DIR/one.state" "$E2E_DIR/two.state" >&2 ||
        e2e_fail "the two-disk installation differs from the one-disk installation"
    remove two
    ;;
routes)
    e2e_start_display
    # wizard NAME ANSWER...: the installation through the wizard (OK, the
    # install button), its boxes scripted.
    wizard() {
        local name=$1 pid welcome begin
        shift
        printf '%s\n' "$@" >"$E2E_DIR/$name.answers"
        rm -f "$E2E_DIR/$name.answers.pos"
        export MACHINE_ROOT="$E2E_DIR/$name" MSGBOX_ANSWERS="$E2E_DIR/$name.answers"
        export MSGBOX_TRANSCRIPT="$E2E_DIR/$name.boxes"
        e2e_bg "setup-$name" "$SETUP" "$DISK"
        pid=$E2E_LAST_PID
        welcome=$(setup_wait_dialog) || e2e_fail "$name: no welcome dialog"
        setup_press "$welcome" Return
        begin=$(setup_wait_dialog "$welcome") || e2e_fail "$name: no begin dialog"
        setup_press "$begin" space
        e2e_wait_gone "$pid" || e2e_fail "$name: the installation did not end"
        wait "$pid" || e2e_fail "$name: status $? ($(cat "$E2E_DIR/setup-$name.log"))"
        unset MACHINE_ROOT MSGBOX_ANSWERS MSGBOX_TRANSCRIPT
    }
    # state NAME: drive C: and the registry without the logs and their
    # records (their times differ, and each machine signs its records with
    # its own key), then the actions of every log.
    state() {
        snapshot "$1" | grep -v -e '/ST4UNST\.LOG[ .]' -e '/ST4UNST\.000[ .]' -e '/records\.key '
        for log in "$E2E_DIR/$1/drives/c/Program Files/Plinkwell"/ST4UNST.{LOG,[0-9][0-9][0-9]}; do
            [ -f "$log" ] || continue
            awk -F'\t' '$1 == "action" { print $2 " " $3 }' "$log"
        done
    }
    machine qt
    machine un
    wizard qt
    MSGBOX_TRANSCRIPT="$E2E_DIR/un.boxes" unattended un 0 "$DISK"
    # Installed again over the first: No to "Cancel setup?", Yes to
    # "continue?" in both.
    wizard qt No Yes
    MSGBOX_TRANSCRIPT="$E2E_DIR/un.boxes" unattended un 0 --overwrite=yes "$DISK"
    grep -c . "$E2E_DIR/qt.boxes" >/dev/null || e2e_fail "the wizard's boxes are missing"
    diff "$E2E_DIR/qt.boxes" "$E2E_DIR/un.boxes" >&2 || e2e_fail "the routes showed other boxes"
    state qt >"$E2E_DIR/qt.state"
    state un >"$E2E_DIR/un.state"
    diff "$E2E_DIR/qt.state" "$E2E_DIR/un.state" >&2 || e2e_fail "the routes installed differently"
    ;;
*) e2e_fail "no such case: $CASE" ;;
esac
e2e_log "$CASE: passed"
