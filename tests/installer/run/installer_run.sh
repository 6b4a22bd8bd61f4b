#!/usr/bin/env bash
# The real installer from a source folder to its end on fresh machines of
# the three platforms, under a headless X server: the person presses OK on
# the welcome dialog and the install button on the begin dialog; the boxes
# take their default answers. Then the machine is checked: files, the
# registry export, the log's actions in order, the removal registration, App
# Paths, SharedDLLs, the AutoPlay command and the group or links.
# Last, an installation from three disks in a removable drive: the person
# answers each disk prompt after changing the disk with the machine tool.
#   installer_run.sh INSTALLER REGEDIT MACHINE [PLATFORM... | disks]
set -euo pipefail
INSTALLER=$1
REGEDIT=$2
MACHINE_TOOL=$3
shift 3
PLATFORMS=("$@")
[ ${#PLATFORMS[@]} -gt 0 ] || PLATFORMS=(nt4 win95 nt351 disks)
source "${PW_SOURCE_DIR:-$(dirname "$0")/../../..}/scripts/e2e-lib.sh"
export TZ=UTC

e2e_init installer-run
E2E_NO_TRAY=1 e2e_start_display

source "${PW_SOURCE_DIR:-$(dirname "$0")/../../..}/tests/e2e/setup-common.sh"

run_platform() {
    local platform=$1 win sys
    case $platform in
    win95) win=WINDOWS sys=SYSTEM ;;
    *) win=WINNT sys=SYSTEM32 ;;
    esac
    local root="$E2E_DIR/$platform"
    local c="$root/drives/c"
    mkdir -p "$c/$win/$sys" "$c/SRC"
    printf '[Machine]\nPlatform=%s\n[Drive C]\nType=fixed\n' "$platform" >"$root/machine.ini"
    # The source folder.
    printf 'player\n' >"$c/SRC/PLINKWEL.EXE"
    printf 'shared library\n' >"$c/SRC/PWSHARE.DLL"
    printf 'read me\n' >"$c/SRC/README.TXT"
    printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Plinkwell]\n"Installed"="yes"\n' \
        >"$c/SRC/PW.REG"
    cat >"$c/$win/SETUP.LST" <<EOF
[Setup]
Title=Plinkwell
AppExe=Plinkwell.exe
DefaultDir=\$(ProgramFiles)\\Plinkwell
AppPath=C:\\Program Files\\Plinkwell\\
[Files]
File1=1,,PLINKWEL.EXE,Plinkwell.exe,\$(AppPath),,,1/1/1999,7
File2=1,,PWSHARE.DLL,PWSHARE.DLL,\$(WinSysPath),,\$(Shared),1/1/1999,15
File3=1,,README.TXT,README.TXT,\$(AppPath),,,1/1/1999,8
File4=1,,PW.REG,PW.REG,\$(AppPath),PW.REG,,1/1/1999,60
EOF
    : >"$c/$win/ST5UNST.LOG"
    printf '#!/bin/sh\necho "removal $*" >> "%s/removal-started"\n' "$root" >"$c/$win/ST4UNST.EXE"
    chmod +x "$c/$win/ST4UNST.EXE"

    export MACHINE_ROOT="$root" PLATFORM_TRACE="$root/trace" MSGBOX_TRANSCRIPT="$root/boxes"
    export MSGBOX_ANSWERS="$root/answers"
    : >"$MSGBOX_ANSWERS"
    e2e_bg "installer-$platform" "$INSTALLER" "C:\\SRC\\" "C:\\$win\\ST5UNST.LOG" \
        "C:\\$win\\ST4UNST.EXE"
    local pid=$E2E_LAST_PID
    local welcome begin
    welcome=$(setup_wait_dialog) || e2e_fail "$platform: no welcome dialog"
    e2e_shot "$E2E_DIR/$platform-welcome.png"
    setup_press "$welcome" Return
    begin=$(setup_wait_dialog "$welcome") || e2e_fail "$platform: no begin dialog"
    e2e_shot "$E2E_DIR/$platform-begin.png"
    setup_press "$begin" space
    e2e_wait_gone "$pid" || e2e_fail "$platform: the installer did not end"
    wait "$pid" || e2e_fail "$platform: the installer's exit status $?"

    # The default directory: below Program Files, which NT 3.51 does not have.
    local dest="$c/Program Files/Plinkwell" destWin='C:\Program Files\Plinkwell'
    if [ "$platform" = nt351 ]; then
        dest="$c/Plinkwell" destWin='C:\Plinkwell'
    fi
    # As the log and the registry export write it.
    local d2=${destWin//\\/\\\\}
    # The only box is the final message.
    [ "$(cut -f4 "$MSGBOX_TRANSCRIPT")" = "Plinkwell Setup was completed successfully." ] ||
        e2e_fail "$platform: boxes: $(cat "$MSGBOX_TRANSCRIPT")"
    # Files.
    [ "$(cat "$dest/Plinkwell.exe")" = player ] || e2e_fail "$platform: Plinkwell.exe"
    [ "$(cat "$dest/README.TXT")" = "read me" ] || e2e_fail "$platform: README.TXT"
    [ "$(cat "$c/$win/$sys/PWSHARE.DLL")" = "shared library" ] || e2e_fail "$platform: PWSHARE.DLL"
    [ -f "$dest/ST4UNST.LOG" ] || e2e_fail "$platform: no log beside the application"
    [ ! -e "$c/$win/ST5UNST.LOG" ] || e2e_fail "$platform: the temporary log is still there"
    [ ! -e "$root/removal-started" ] || e2e_fail "$platform: the removal utility was started"
    # The log's actions, in order, all committed.
    awk -F'\t' '$1 == "action" { printf "%s %s\n", $2, $3 } $1 == "abort" { print "ABORT" }' \
        "$dest/ST4UNST.LOG" >"$root/actions"
    {
        [ "$platform" = nt351 ] || echo "CreateDir \"C:\\\\Program Files\""
        echo "CreateDir \"$d2\""
        echo "PrivateFile \"$d2\\\\Plinkwell.exe\""
        echo "SharedFile \"C:\\\\$win\\\\$sys\\\\PWSHARE.DLL\""
        echo "PrivateFile \"$d2\\\\README.TXT\""
        echo "PrivateFile \"$d2\\\\PW.REG\""
        if [ "$platform" = nt351 ]; then
            echo "ProgManGroup \"Plinkwell\""
            echo "ProgManItem \"Plinkwell\", \"Plinkwell\""
            echo "ProgManItem \"Plinkwell\", \"Remove Plinkwell\""
        else
            echo "ShellLink \"\", \"Plinkwell\""
            echo "RegKey \"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Microsoft\\\\Windows\\\\CurrentVersion\", \"App Paths\\\\Plinkwell.exe\""
            echo "RegValue \"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\Plinkwell.exe\", \"\""
            echo "RegValue \"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\Plinkwell.exe\", \"Path\""
        fi
    } >"$root/expected-actions"
    diff "$root/expected-actions" "$root/actions" >&2 || e2e_fail "$platform: log actions"

    # The registry.
    MACHINE_ROOT="$root" "$REGEDIT" /E 'C:\EXPORT.REG' || e2e_fail "$platform: REGEDIT /E"
    local export="$c/EXPORT.REG"
    ! grep -qv $'\r$' "$export" || e2e_fail "$platform: an export line without CR LF"
    grep -qF '"Installed"="yes"' "$export" || e2e_fail "$platform: the registry script"
    grep -qF '"C:\\'"$win"'\\'"$sys"'\\PWSHARE.DLL"=dword:00000001' "$export" ||
        e2e_fail "$platform: SharedDLLs"
    grep -qF "@=\"\\\"$d2\\\\Plinkwell.exe\\\"\"" "$export" ||
        e2e_fail "$platform: the AutoPlay command"
    if [ "$platform" = nt351 ]; then
        ! grep -qiF 'App Paths\Plinkwell.exe' "$export" || e2e_fail "$platform: App Paths"
        ! grep -qiF 'ST4UNST #1' "$export" || e2e_fail "$platform: Uninstall key"
        grep -qP '^group\tPlinkwell\t' "$root/progman.groups" || e2e_fail "$platform: group"
        grep -qF "$(printf 'item\tPlinkwell\tRemove Plinkwell\tC:\\\\WINNT\\\\ST4UNST.EXE -n "C:\\\\Plinkwell\\\\ST4UNST.LOG"')" \
            "$root/progman.groups" || e2e_fail "$platform: the removal item: $(cat "$root/progman.groups")"
    else
        grep -qiF '[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\Plinkwell.exe]' \
            "$export" || e2e_fail "$platform: App Paths"
        grep -qF '"Path"="C:\\Program Files\\Plinkwell\\"' "$export" || e2e_fail "$platform: Path"
        grep -qiF '[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\ST4UNST #1]' \
            "$export" || e2e_fail "$platform: Uninstall key"
        grep -qF '"DisplayName"="Plinkwell"' "$export" || e2e_fail "$platform: DisplayName"
        grep -qF '"UninstallString"="C:\\'"$win"'\\ST4UNST.EXE -n \"C:\\Program Files\\Plinkwell\\ST4UNST.LOG\" "' \
            "$export" || e2e_fail "$platform: UninstallString"
        local programs
        if [ "$platform" = win95 ]; then
            programs="$c/WINDOWS/Start Menu/Programs"
        else
            programs="$c/WINNT/Profiles/All Users/Start Menu/Programs"
        fi
        grep -qF 'Target=C:\\Program Files\\Plinkwell\\Plinkwell.exe' "$programs/Plinkwell.LNK" ||
            e2e_fail "$platform: the link"
    fi
    e2e_log "$platform: installed and checked"
}

# Waits for a shown window titled $1 other than $2 and prints it.
wait_box() {
    local end=$((SECONDS + E2E_TIMEOUT)) w
    while :; do
        for w in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
            [ "$w" != "$2" ] && { echo "$w"; return 0; }
        done
        [ $SECONDS -ge $end ] && return 1
        sleep 0.2
    done
}

run_disks() {
    local root="$E2E_DIR/disks"
    local c="$root/drives/c"
    mkdir -p "$c/WINNT/SYSTEM32" "$root/disk1" "$root/disk2" "$root/disk3"
    printf '[Machine]\nPlatform=nt4\n[Drive C]\nType=fixed\n[Drive A]\nType=removable\nReady=0\n' \
        >"$root/machine.ini"
    printf 'player\n' >"$root/disk1/PLINKWEL.EXE"
    head -c 70000 /dev/zero | tr '\0' a >"$root/disk1/BIG.DA1"
    head -c 64512 /dev/zero | tr '\0' b >"$root/disk2/BIG.DA2"
    printf 'end' >"$root/disk3/BIG.DA3"
    {
        printf '[Setup]\nTitle=Plinkwell\nAppExe=Plinkwell.exe\n'
        printf 'DefaultDir=$(ProgramFiles)\\Plinkwell\n[Files]\n'
        printf 'File1=1,,PLINKWEL.EXE,Plinkwell.exe,$(AppPath),,,1/1/1999,7\n'
        printf 'File2=1,x,BIG.DA1,BIG.DAT,$(AppPath),,,1/1/1999,134515\n'
        printf 'File3=2,x,BIG.DA2,BIG.DAT\nFile4=3,,BIG.DA3,BIG.DAT\n'
    } >"$c/WINNT/SETUP.LST"
    : >"$c/WINNT/ST5UNST.LOG"
    printf '#!/bin/sh\nexit 0\n' >"$c/WINNT/ST4UNST.EXE"
    chmod +x "$c/WINNT/ST4UNST.EXE"
    "$MACHINE_TOOL" --root "$root" insert A: "$root/disk1" || e2e_fail "disks: insert disk 1"

    # Real boxes this time: the person answers them.
    export MACHINE_ROOT="$root" PLATFORM_TRACE="$root/trace" MSGBOX_TRANSCRIPT="$root/boxes"
    unset MSGBOX_ANSWERS
    e2e_bg installer-disks "$INSTALLER" 'A:\' 'C:\WINNT\ST5UNST.LOG' 'C:\WINNT\ST4UNST.EXE'
    local pid=$E2E_LAST_PID welcome begin box=none disk
    welcome=$(setup_wait_dialog) || e2e_fail "disks: no welcome dialog"
    setup_press "$welcome" Return
    begin=$(setup_wait_dialog "$welcome") || e2e_fail "disks: no begin dialog"
    setup_press "$begin" space
    for disk in 2 3; do
        box=$(wait_box "Setup Message" "$box") || e2e_fail "disks: no prompt for disk $disk"
        [ "$disk" = 2 ] && e2e_shot "$E2E_DIR/disks-prompt.png"
        "$MACHINE_TOOL" --root "$root" insert A: "$root/disk$disk" || e2e_fail "disks: insert $disk"
        setup_press "$box" Return
        e2e_wait_line "$MSGBOX_TRANSCRIPT" "Disk $disk" || e2e_fail "disks: prompt $disk not answered"
    done
    # The final message: a window of that title that is neither the backdrop
    # nor one of the two dialogs.
    box=$(setup_wait_dialog "$welcome" "$begin") || e2e_fail "disks: no final message"
    setup_press "$box" Return
    e2e_wait_gone "$pid" || e2e_fail "disks: the installer did not end"

    local expected
    expected="Please insert the disk labeled:\\n'Disk 2' into drive A:|"
    expected+="Please insert the disk labeled:\\n'Disk 3' into drive A:|"
    expected+="Plinkwell Setup was completed successfully.|"
    [ "$(cut -f4 "$MSGBOX_TRANSCRIPT" | tr '\n' '|')" = "$expected" ] ||
        e2e_fail "disks: boxes: $(cat "$MSGBOX_TRANSCRIPT")"
    cat "$root/disk1/BIG.DA1" "$root/disk2/BIG.DA2" "$root/disk3/BIG.DA3" |
        cmp - "$c/Program Files/Plinkwell/BIG.DAT" || e2e_fail "disks: the joined file"
    [ "$(cat "$c/Program Files/Plinkwell/Plinkwell.exe")" = player ] || e2e_fail "disks: Plinkwell.exe"
    [ ! -e "$c/WINNT/TEMP/QX4STTMP.CCT" ] || e2e_fail "disks: the scratch file is left"
    e2e_log "disks: installed from three disks"
}

for p in "${PLATFORMS[@]}"; do
    if [ "$p" = disks ]; then run_disks; else run_platform "$p"; fi
done
