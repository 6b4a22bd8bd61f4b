#!/bin/bash
# The installer program at start: a bad command line and a missing setup
# list end with their boxes and the final message, and exit 0; a machine
# that cannot be opened is reported on standard error with exit status 1.
# Usage: installer_start.sh INSTALLER RECORD_COMMAND_LINE_PROGRAM
set -euo pipefail
INSTALLER=$1
RECORDER=$2
source "$PW_SOURCE_DIR/scripts/e2e-lib.sh"
e2e_init installer_start
export QT_QPA_PLATFORM=offscreen

# One run over a machine: NAME, then the installer's arguments.
run() {
    local name=$1
    shift
    export MACHINE_ROOT=$E2E_DIR/$name/machine
    export MSGBOX_TRANSCRIPT=$E2E_DIR/$name/transcript
    export MSGBOX_ANSWERS=$E2E_DIR/$name/answers
    export RECORD_COMMAND_LINE=$E2E_DIR/$name/removal
    mkdir -p "$E2E_DIR/$name"
    : >"$MSGBOX_ANSWERS"
    local rc=0
    timeout 30 "$INSTALLER" "$@" >"$E2E_DIR/$name/stdout" 2>"$E2E_DIR/$name/stderr" || rc=$?
    echo "$rc"
}

expect_transcript() {
    local name=$1 expected=$2
    local got
    got=$(cat "$E2E_DIR/$name/transcript")
    [[ "$got" == "$expected" ]] || e2e_fail "$name: transcript is
$got
expected
$expected"
}

TAB=$'\t'

# 1. Too few arguments: 452 and the final message, both with an empty title.
rc=$(run few 'C:\SRC')
[[ $rc == 0 ]] || e2e_fail "few: exit $rc"
expect_transcript few "${TAB}48${TAB}1${TAB}Invalid command-line parameters.  Unable to continue.
${TAB}16${TAB}1${TAB} Setup was not completed successfully."

# 2. Good arguments on a machine without SETUP.LST: 506, the final message,
# then the removal utility takes the log over.
prepare() {
    local c=$E2E_DIR/$1/machine/drives/c
    mkdir -p "$c/SRC" "$c/TOOLS" "$c/WINNT/TEMP"
    : >"$c/WINNT/TEMP/SETUP.LOG"
    cp "$RECORDER" "$c/TOOLS/ST4UNST.EXE"
}
prepare nolist
rc=$(run nolist 'C:\SRC' 'C:\WINNT\TEMP\SETUP.LOG' 'C:\TOOLS\ST4UNST.EXE')
[[ $rc == 0 ]] || e2e_fail "nolist: exit $rc"
expect_transcript nolist "Setup Message${TAB}16${TAB}1${TAB}The SETUP.LST file is corrupt or could not be found.
 Setup${TAB}16${TAB}1${TAB} Setup was not completed successfully.
 Setup${TAB}64${TAB}1${TAB}Setup will now start the application removal utility to remove temporary installation files."
e2e_wait_line "$E2E_DIR/nolist/removal" '^C:\\\\TOOLS\\\\ST4UNST.EXE -n "C:\\\\WINNT\\\\TEMP\\\\SETUP.LOG" -e 1 -f -w  [0-9]+$' ||
    e2e_fail "nolist: the removal utility was not started as expected: $(cat "$E2E_DIR/nolist/removal" 2>/dev/null)"

# 3. A quoted path with a blank and a trailing backslash is one argument.
prepare quoted
mkdir -p "$E2E_DIR/quoted/machine/drives/c/My Source"
rc=$(run quoted 'C:\My Source\' 'C:\WINNT\TEMP\SETUP.LOG' 'C:\TOOLS\ST4UNST.EXE' 'extra')
[[ $rc == 0 ]] || e2e_fail "quoted: exit $rc"
grep -q "Invalid command-line parameters" "$E2E_DIR/quoted/transcript" ||
    e2e_fail "quoted: a fourth argument was accepted"

# 4. A machine that cannot be opened.
mkdir -p "$E2E_DIR/broken/machine"
printf '[Machine]\nPlatform=os2\n' >"$E2E_DIR/broken/machine/machine.ini"
rc=$(run broken 'C:\SRC' 'C:\L' 'C:\U')
[[ $rc == 1 ]] || e2e_fail "broken: exit $rc"
grep -q "cannot open the machine" "$E2E_DIR/broken/stderr" || e2e_fail "broken: no message"
[[ ! -s "$E2E_DIR/broken/transcript" ]] || e2e_fail "broken: a box was shown"

# 5. A log that is a FIFO or a folder is no log: refused at once, never waited on.
for kind in fifo folder; do
    prepare "log-$kind"
    log=$E2E_DIR/log-$kind/machine/drives/c/WINNT/TEMP/SETUP.LOG
    rm -f "$log"
    if [[ $kind == fifo ]]; then mkfifo "$log"; else mkdir "$log"; fi
    rc=$(run "log-$kind" 'C:\SRC' 'C:\WINNT\TEMP\SETUP.LOG' 'C:\TOOLS\ST4UNST.EXE')
    [[ $rc == 0 ]] || e2e_fail "log-$kind: exit $rc (124: it waited on the log)"
    grep -qF 'logfile '\''C:\\WINNT\\TEMP\\SETUP.LOG'\'' not found' "$E2E_DIR/log-$kind/transcript" ||
        e2e_fail "log-$kind: transcript is $(cat "$E2E_DIR/log-$kind/transcript")"
done

# 6. A title that the application's icon or group cannot carry is an invalid
# line at once, before the welcome and long before anything is copied.
long=$(printf 'x%.0s' {1..300})
for c in "nt4|$long" "win95|Plinkwell: the player" "nt351|Plinkwell, the player"; do
    platform=${c%%|*} title=${c#*|}
    name=title-$platform-${#title}
    prepare "$name"
    printf '[Machine]\nPlatform=%s\n' "$platform" >"$E2E_DIR/$name/machine/machine.ini"
    win=WINNT
    [[ $platform == win95 ]] && win=WINDOWS
    mkdir -p "$E2E_DIR/$name/machine/drives/c/$win"
    printf '[Setup]\nTitle=%s\nAppExe=PLINK.EXE\nDefaultDir=C:\\APP\n' "$title" \
        >"$E2E_DIR/$name/machine/drives/c/$win/SETUP.LST"
    rc=$(run "$name" 'C:\SRC' 'C:\WINNT\TEMP\SETUP.LOG' 'C:\TOOLS\ST4UNST.EXE')
    [[ $rc == 0 ]] || e2e_fail "$name: exit $rc"
    first=$(head -1 "$E2E_DIR/$name/transcript")
    [[ $first == *"Invalid line in setup information file!"*"Section:  Setup\n${title:0:254}" ]] ||
        e2e_fail "$name: the first box is $first"
done

e2e_log "installer start checks passed"
