#!/usr/bin/env bash
# What an installation brings to the host, on a machine of the platform
# given (win95: a Start Menu link; nt351: Program Manager items):
# 1. Plinkwell installed from the build's setup disk through the starter;
#    the host's menu then holds a desktop entry for each link or item, each
#    valid for desktop-file-validate, with the player's own icon;
# 2. the player's entry started as the desktop starts it (gio launch): the
#    installed player shows its tray icon;
# 3. machine run refuses what is not a program of the machine;
# 4. without a display, the removal asks for one (status 1, nothing removed),
#    and removes unattended (-q); on nt351 through the Program Manager
#    removal item. The machine is then as it was before, and no desktop
#    entry of it is left.
#   installer_host_menu.sh SETUP MACHINE_TOOL REGEDIT DISK PLATFORM
set -euo pipefail
SETUP=$1
MACHINE_TOOL=$(realpath "$2")
export SETUP_REGEDIT=$3
DISK=$4
PLATFORM=$5
source "${PW_SOURCE_DIR:-$(dirname "$0")/../..}/scripts/e2e-lib.sh"
source "$(dirname "$0")/setup-common.sh"
export TZ=UTC

e2e_init "installer-host-menu-$PLATFORM"
e2e_start_display
root="$E2E_DIR/machine"
c="$root/drives/c"
apps="$XDG_DATA_HOME/applications"
export MACHINE_ROOT="$root" PLATFORM_TRACE="$E2E_DIR/trace" MSGBOX_TRANSCRIPT="$E2E_DIR/boxes"
export MSGBOX_ANSWERS="$E2E_DIR/answers"
unset MACHINE_HOST_MENU
mkdir -p "$root"
printf '[Machine]\nPlatform=%s\n' "$PLATFORM" >"$root/machine.ini"

case $PLATFORM in
win95)
    titles=("Plinkwell") windir=WINDOWS dest='C:\Program Files\Plinkwell'
    started='"C:\Program Files\Plinkwell\Plinkwell.exe"' ;;
nt351)
    # Program Manager items carry the program's short path.
    titles=("Plinkwell" "Remove Plinkwell") windir=WINNT dest='C:\Plinkwell'
    started='C:\PLINKW~1\PLINKW~1.EXE' ;;
*) e2e_fail "no such platform here: $PLATFORM" ;;
esac
export SETUP_WINDIR=$windir
hostdest="$c/${dest#C:\\}"
hostdest=${hostdest//\\//}
# trace_has FIELDS...: the trace holds a line that starts with these fields.
trace_has() {
    local want="" f
    for f in "$@"; do want+="${f//\\/\\\\}"$'\t'; done
    grep -qF -- "$want" "$PLATFORM_TRACE"
}
"$SETUP" --prepare "$DISK" >"$E2E_DIR/prepare.out" || e2e_fail "setup --prepare"
rm "$c/$windir/TEMP/PWSETUP.LOG" || e2e_fail "no temporary log: $(cat "$E2E_DIR/prepare.out")"
setup_snapshot "$root" >"$E2E_DIR/before"

# 1. The installation, OK and the install button; the boxes take their defaults.
: >"$MSGBOX_ANSWERS"
e2e_bg setup "$SETUP" "$DISK"
pid=$E2E_LAST_PID
welcome=$(setup_wait_dialog) || e2e_fail "no welcome dialog"
setup_press "$welcome" Return
begin=$(setup_wait_dialog "$welcome") || e2e_fail "no begin dialog"
setup_press "$begin" space
e2e_wait_gone "$pid" || e2e_fail "the installation did not end"
wait "$pid" || e2e_fail "the starter's exit status $? ($(cat "$E2E_DIR/setup.log"))"
[ "$(cut -f4 "$MSGBOX_TRANSCRIPT")" = "Plinkwell Setup was completed successfully." ] ||
    e2e_fail "boxes: $(cat "$MSGBOX_TRANSCRIPT")"

mapfile -t entries < <(ls "$apps"/plinkwell-machine-*.desktop 2>/dev/null)
[ ${#entries[@]} -eq ${#titles[@]} ] || e2e_fail "desktop entries: ${entries[*]:-none}"
player_entry=""
for t in "${titles[@]}"; do
    e=$(grep -lxF "Name=$t" "${entries[@]}") || e2e_fail "no desktop entry named $t"
    desktop-file-validate "$e" >"$E2E_DIR/validate" 2>&1 || e2e_fail "$e: $(cat "$E2E_DIR/validate")"
    grep -q "^Exec=$MACHINE_TOOL --root $root run " "$e" || e2e_fail "$e: $(grep ^Exec= "$e")"
    [ "$t" = Plinkwell ] && player_entry=$e
done
grep -qxF "Icon=$hostdest/Plinkwell.svg" "$player_entry" ||
    e2e_fail "the player's icon: $(grep ^Icon= "$player_entry")"
e2e_log "desktop entries: ${entries[*]}"

# 2. The entry started as a desktop starts it; GLib reads its Exec.
MCI_CDAUDIO_DEVICE=virtual AUX_VOLUME_DEVICE=virtual gio launch "$player_entry" ||
    e2e_fail "gio launch $player_entry"
icon=$(e2e_icon_window Plinkwell) || e2e_fail "the player started from the menu shows no tray icon"
player=$(xdotool getwindowpid "$icon")
kill -TERM "$player"
e2e_wait_gone "$player" || e2e_fail "the player did not end"
# The launcher's line, written when the program it waited for has ended.
e2e_wait trace_has exec "$started" || e2e_fail "machine run: $(grep -a '^exec' "$PLATFORM_TRACE")"
e2e_log "the menu entry started the installed player"

# 3. machine run refuses what is not a program of the machine.
runs() {
    local want=$1
    shift
    if "$MACHINE_TOOL" run "$@" >"$E2E_DIR/run.out" 2>&1; then e2e_fail "machine run $*: started"; fi
    grep -qF -- "$want" "$E2E_DIR/run.out" || e2e_fail "machine run $*: $(cat "$E2E_DIR/run.out")"
}
runs "the machine has no such program" "$dest\\NOPE.EXE"
runs "its folder does not exist in the machine" 'C:\Nowhere\Plinkwell.exe'
runs "is outside the machine" /bin/true
runs "in the machine it is $dest\\Plinkwell.exe" "$hostdest/Plinkwell.exe"
mkdir "$c/Tool.exe"
ln -s /bin/true "$c/out.exe"
runs "it is a folder, or it leads outside the machine" 'C:\Tool.exe'
runs "it is a folder, or it leads outside the machine" 'C:\out.exe'
rmdir "$c/Tool.exe"
rm "$c/out.exe"

# 4. Removal without a display: asking needs one; -q needs none.
"$MACHINE_TOOL" programs >"$E2E_DIR/programs" || e2e_fail "machine programs"
if [ "$PLATFORM" = nt351 ]; then
    grep -qxF $'Program Manager\\Plinkwell\\Remove Plinkwell\tPlinkwell\t'"C:\\WINNT\\ST4UNST.EXE -n \"$dest\\ST4UNST.LOG\"" \
        "$E2E_DIR/programs" || e2e_fail "the removal item: $(cat "$E2E_DIR/programs")"
fi
[ "$(wc -l <"$E2E_DIR/programs")" = 1 ] || e2e_fail "programs: $(cat "$E2E_DIR/programs")"
unset MSGBOX_ANSWERS
rm -f "$MSGBOX_TRANSCRIPT"
status=0
env -u DISPLAY "$MACHINE_TOOL" uninstall Plinkwell >"$E2E_DIR/ask.out" 2>&1 || status=$?
[ $status = 1 ] || e2e_fail "removal without a display: status $status: $(cat "$E2E_DIR/ask.out")"
grep -q '^ST4UNST: a display is needed' "$E2E_DIR/ask.out" || e2e_fail "$(cat "$E2E_DIR/ask.out")"
[ ${#entries[@]} -eq "$(ls "$apps"/plinkwell-machine-*.desktop | wc -l)" ] ||
    e2e_fail "a removal that did not run changed the menu"
[ -f "$hostdest/ST4UNST.LOG" ] || e2e_fail "a removal that did not run removed the log"

# Scripted answers need no display either: No to the question, nothing removed.
printf 'No\n' >"$E2E_DIR/no"
status=0
MSGBOX_ANSWERS="$E2E_DIR/no" env -u DISPLAY "$MACHINE_TOOL" uninstall Plinkwell >"$E2E_DIR/no.out" 2>&1 ||
    status=$?
[ $status = 3 ] || e2e_fail "declined without a display: status $status: $(cat "$E2E_DIR/no.out")"
grep -q $'^Application Removal\t36\t7\tAre you sure' "$MSGBOX_TRANSCRIPT" ||
    e2e_fail "the question: $(cat "$MSGBOX_TRANSCRIPT")"
[ -f "$hostdest/ST4UNST.LOG" ] || e2e_fail "a declined removal removed the log"

env -u DISPLAY "$MACHINE_TOOL" uninstall --unattended Plinkwell >"$E2E_DIR/remove.out" 2>&1 ||
    e2e_fail "machine uninstall --unattended: status $?: $(cat "$E2E_DIR/remove.out")"
grep -qF "ST4UNST: 'Plinkwell' was removed from your computer." "$E2E_DIR/remove.out" ||
    e2e_fail "$(cat "$E2E_DIR/remove.out")"
trace_has exec "C:\\$windir\\ST4UNST.EXE -n \"$dest\\ST4UNST.LOG\" -q" ||
    e2e_fail "the removal's command line: $(grep -a ST4UNST "$PLATFORM_TRACE")"
left=$(ls "$apps"/plinkwell-machine-*.desktop 2>/dev/null || true)
[ -z "$left" ] || e2e_fail "desktop entries left: $left"
setup_snapshot "$root" >"$E2E_DIR/after"
diff "$E2E_DIR/before" "$E2E_DIR/after" >&2 || e2e_fail "the machine is not as it was before"
e2e_log "$PLATFORM: removed without a display; the machine and the menu are as they were"
