#!/usr/bin/env bash
# Plinkwell installed for real from the build's setup disk through the setup
# starter, on a fresh machine under a headless X server:
# 1. a first installation (OK on the welcome dialog, the install button),
#    then the machine checked: files byte for byte, the log's actions in
#    order, the removal registration, App Paths, SharedDLLs, the AutoPlay
#    command and the Start Menu link;
# 2. the installed Plinkwell.exe started from the machine: its tray icon;
# 3. a second installation into the same folder: the display name with the
#    folder, the log copied to ST4UNST.000, the shared count raised;
# 4. a run left at the welcome dialog, handed to the removal utility with
#    end code 3, which removes the temporary log;
# 5. both installations removed through their UninstallStrings; the machine
#    is then as it was before the first.
#   installer_setup_disk.sh SETUP MACHINE_TOOL REGEDIT DISK
set -euo pipefail
SETUP=$1
MACHINE_TOOL=$2
export SETUP_REGEDIT=$3
DISK=$4
source "${PW_SOURCE_DIR:-$(dirname "$0")/../..}/scripts/e2e-lib.sh"
source "$(dirname "$0")/setup-common.sh"
export TZ=UTC

e2e_init installer-setup-disk
e2e_start_display
root="$E2E_DIR/machine"
c="$root/drives/c"
dest="$c/Program Files/Plinkwell"
common="$c/Program Files/Common Files/Plinkwell"
export MACHINE_ROOT="$root" PLATFORM_TRACE="$E2E_DIR/trace" MSGBOX_TRANSCRIPT="$E2E_DIR/boxes"
export MSGBOX_ANSWERS="$E2E_DIR/answers"

# The machine as it is before anything is installed: made and prepared by
# the starter, without the temporary log that preparing made.
"$SETUP" --prepare "$DISK" >"$E2E_DIR/prepare.out" || e2e_fail "setup --prepare"
grep -qxF 'D:\INSTALL.EXE D:\ C:\WINNT\TEMP\PWSETUP.LOG C:\WINNT\ST4UNST.EXE' "$E2E_DIR/prepare.out" ||
    e2e_fail "the command line: $(cat "$E2E_DIR/prepare.out")"
rm "$c/WINNT/TEMP/PWSETUP.LOG"
setup_snapshot "$root" >"$E2E_DIR/before"

# answers LINE...: a new answers script for the next run.
answers() {
    printf '%s\n' "$@" >"$MSGBOX_ANSWERS"
    rm -f "$MSGBOX_ANSWERS".* "$MSGBOX_TRANSCRIPT"
}
# install NAME: one installation through the starter, OK and the install button.
install() {
    e2e_bg "setup-$1" "$SETUP" "$DISK"
    local pid=$E2E_LAST_PID welcome begin
    welcome=$(setup_wait_dialog) || e2e_fail "$1: no welcome dialog"
    setup_press "$welcome" Return
    begin=$(setup_wait_dialog "$welcome") || e2e_fail "$1: no begin dialog"
    setup_press "$begin" space
    e2e_wait_gone "$pid" || e2e_fail "$1: the installation did not end"
    wait "$pid" || e2e_fail "$1: the starter's exit status $? ($(cat "$E2E_DIR/setup-$1.log"))"
}
# export_registry FILE: the machine's registry as REGEDIT exports it; every
# line of the export ends with CR LF.
export_registry() {
    MACHINE_ROOT="$root" "$SETUP_REGEDIT" /E 'C:\WINNT\TEMP\EXPORT.REG' || e2e_fail "REGEDIT /E"
    ! grep -qv $'\r$' "$c/WINNT/TEMP/EXPORT.REG" || e2e_fail "REGEDIT /E wrote a line without CR LF"
    mv "$c/WINNT/TEMP/EXPORT.REG" "$1"
}
has() { grep -qxF -- "$2"$'\r' "$1" || e2e_fail "$3: $(grep -F -- "${2%%=*}" "$1" || echo missing)"; }

# 1. The first installation.
answers
install first
[ "$(cut -f4 "$MSGBOX_TRANSCRIPT")" = "Plinkwell Setup was completed successfully." ] ||
    e2e_fail "first: boxes: $(cat "$MSGBOX_TRANSCRIPT")"
cmp "$DISK/Plinkwell.exe" "$dest/Plinkwell.exe" || e2e_fail "Plinkwell.exe"
cmp "$DISK/README.TXT" "$dest/README.TXT" || e2e_fail "README.TXT"
cmp "$DISK/Plinkwell.svg" "$common/Plinkwell.svg" || e2e_fail "Plinkwell.svg"
cmp "$DISK/Plinkwell.svg" "$dest/Plinkwell.svg" || e2e_fail "Plinkwell.svg beside the player"
[ ! -e "$c/WINNT/TEMP/PWSETUP.LOG" ] || e2e_fail "the temporary log is still there"
awk -F'\t' '$1 == "action" { print $2 " " $3 } $1 == "abort" { print "ABORT" }' \
    "$dest/ST4UNST.LOG" >"$E2E_DIR/actions"
cat >"$E2E_DIR/expected-actions" <<'ACTIONS'
CreateDir "C:\\Program Files"
CreateDir "C:\\Program Files\\Plinkwell"
PrivateFile "C:\\Program Files\\Plinkwell\\Plinkwell.exe"
PrivateFile "C:\\Program Files\\Plinkwell\\README.TXT"
CreateDir "C:\\Program Files\\Common Files"
CreateDir "C:\\Program Files\\Common Files\\Plinkwell"
SharedFile "C:\\Program Files\\Common Files\\Plinkwell\\Plinkwell.svg"
PrivateFile "C:\\Program Files\\Plinkwell\\Plinkwell.svg"
ShellLink "", "Plinkwell"
RegKey "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "App Paths\\Plinkwell.exe"
RegValue "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Plinkwell.exe", ""
ACTIONS
diff "$E2E_DIR/expected-actions" "$E2E_DIR/actions" >&2 || e2e_fail "first: the log's actions"
export_registry "$E2E_DIR/first.reg"
reg="$E2E_DIR/first.reg"
has "$reg" '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\ST4UNST #1]' "Uninstall key"
has "$reg" '"DisplayName"="Plinkwell"' "DisplayName"
has "$reg" '"UninstallString"="C:\\WINNT\\ST4UNST.EXE -n \"C:\\Program Files\\Plinkwell\\ST4UNST.LOG\" "' \
    "UninstallString"
has "$reg" '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\App Paths\Plinkwell.exe]' "App Paths"
has "$reg" '@="C:\\Program Files\\Plinkwell\\Plinkwell.exe"' "App Paths value"
has "$reg" '"C:\\Program Files\\Common Files\\Plinkwell\\Plinkwell.svg"=dword:00000001' "SharedDLLs"
has "$reg" '@="\"C:\\Program Files\\Plinkwell\\Plinkwell.exe\""' "the AutoPlay command"
grep -qxF 'Target=C:\\Program Files\\Plinkwell\\Plinkwell.exe' \
    "$c/WINNT/Profiles/All Users/Start Menu/Programs/Plinkwell.LNK" || e2e_fail "the Start Menu link"
e2e_log "first installation checked"

# 2. The installed player, from its folder in the machine, shows its icon.
MCI_CDAUDIO_DEVICE=virtual AUX_VOLUME_DEVICE=virtual e2e_bg player "$dest/Plinkwell.exe"
player=$E2E_LAST_PID
e2e_icon_window Plinkwell >/dev/null || e2e_fail "the installed player shows no tray icon"
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tadd\t1\t' || e2e_fail "no tray add in the trace"
e2e_shot "$E2E_DIR/installed-player.png"
kill -TERM "$player"
e2e_wait_gone "$player" || e2e_fail "the installed player did not end"
e2e_log "the installed player started and showed its tray icon"

# 3. A second installation into the same folder: replace the existing files
# (No to cancelling, Yes to going on).
answers No Yes
install second
[ "$(cut -f4 "$MSGBOX_TRANSCRIPT" | tail -1)" = "Plinkwell Setup was completed successfully." ] ||
    e2e_fail "second: boxes: $(cat "$MSGBOX_TRANSCRIPT")"
[ -f "$dest/ST4UNST.000" ] || e2e_fail "second: the log was not copied to ST4UNST.000"
export_registry "$E2E_DIR/second.reg"
reg="$E2E_DIR/second.reg"
has "$reg" '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\ST4UNST #2]' "second key"
has "$reg" '"DisplayName"="Plinkwell (C:\\Program Files\\Plinkwell\\)"' "second DisplayName"
has "$reg" '"UninstallString"="C:\\WINNT\\ST4UNST.EXE -n \"C:\\Program Files\\Plinkwell\\ST4UNST.000\" "' \
    "second UninstallString"
has "$reg" '"C:\\Program Files\\Common Files\\Plinkwell\\Plinkwell.svg"=dword:00000002' "SharedDLLs raised"
e2e_log "second installation checked"

# 4. Left at the welcome dialog: Exit Setup, Yes; the removal utility takes
# the temporary log with end code 3.
answers Yes
e2e_bg setup-cancel "$SETUP" "$DISK"
pid=$E2E_LAST_PID
welcome=$(setup_wait_dialog) || e2e_fail "cancel: no welcome dialog"
setup_press "$welcome" Escape
e2e_wait_gone "$pid" || e2e_fail "cancel: the installer did not end"
wait "$pid" || e2e_fail "cancel: the starter's exit status $?"
grep -qP '^exec\tC:\\\\WINNT\\\\ST4UNST\.EXE -n "C:\\\\WINNT\\\\TEMP\\\\PWSETUP\.LOG" -e 3 -f -w  [0-9]+\t' \
    "$PLATFORM_TRACE" || e2e_fail "cancel: the removal utility was not started with -e 3"
e2e_wait_line "$MSGBOX_TRANSCRIPT" '^Application Removal' || e2e_fail "cancel: the utility said nothing"
e2e_wait test ! -e "$c/WINNT/TEMP/PWSETUP.LOG" || e2e_fail "cancel: the temporary log is left"
e2e_log "the cancelled run was handed to the removal utility"

# 5. Both installations removed through their UninstallStrings, the second first.
"$MACHINE_TOOL" programs >"$E2E_DIR/programs" || e2e_fail "machine programs"
grep -qF 'C:\WINNT\ST4UNST.EXE -n "C:\Program Files\Plinkwell\ST4UNST.000" ' "$E2E_DIR/programs" ||
    e2e_fail "the programs registered for removal: $(cat "$E2E_DIR/programs")"
for key in "ST4UNST #2" "ST4UNST #1"; do
    answers Yes
    "$MACHINE_TOOL" uninstall "$key" || e2e_fail "removing $key: status $?"
    grep -q '^Application Removal' "$MSGBOX_TRANSCRIPT" || e2e_fail "removing $key: no confirmation"
done
setup_snapshot "$root" >"$E2E_DIR/after"
diff "$E2E_DIR/before" "$E2E_DIR/after" >&2 || e2e_fail "the machine is not as it was before"
e2e_log "both installations removed; the machine is as it was"
