#!/usr/bin/env bash
# The player under Wayland (a headless sway, Qt's Wayland plugin) beside a
# StatusNotifierItem watcher of the test's own on a private session bus: the
# item is registered with a real menu, the exported menu shows the drive's
# state and its items send their commands, and a panel's ContextMenu call
# opens no window of its own (no free menu in the middle of the screen).
# sway refuses to run as root: as root, everything runs as nobody.
set -euo pipefail
source "$(dirname "$0")/player-common.sh"
SNI_HOST=${2:?usage: $0 PATH-TO-plinkwell PATH-TO-sni_host}

if ! command -v sway >/dev/null || ! ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1; then
    echo "sway or Qt's Wayland plugin is not installed (scripts/bootstrap installs both)" >&2
    exit 77
fi
e2e_init player-sni-wayland
W="$E2E_DIR/w"
mkdir -p "$W/rt" "$W/home/config/Plinkwell"
chmod 755 "$E2E_DIR"
chmod 700 "$W/rt"
as_user=()
if [ "$(id -u)" = 0 ]; then
    chown -R 65534:65534 "$W"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
printf '%s\n' "[3013000]" "Title=Road Songs" "%201=Song One" >"$W/home/config/Plinkwell/Plinkwell.ini"
printf '%s\n' 00:30 00:40 00:20 >"$W/disc"
printf '%s\n' 'output HEADLESS-1 resolution 1024x768' >"$W/sway.conf"
[ "$(id -u)" = 0 ] && chown 65534:65534 "$W/home/config/Plinkwell/Plinkwell.ini" "$W/disc" "$W/sway.conf"

# run CMD...: CMD as the test's user, in the session of the test; RUN is the
# same as a prefix, for what runs in the background (killed by its pid).
WAYLAND=""
session() {
    RUN=("${as_user[@]}" env -i PATH="$PATH" HOME="$W/home" XDG_RUNTIME_DIR="$W/rt"
        XDG_CONFIG_HOME="$W/home/config" DBUS_SESSION_BUS_ADDRESS="unix:path=$W/rt/bus")
    [ -n "$WAYLAND" ] && RUN+=(WAYLAND_DISPLAY="$WAYLAND")
    return 0
}
session
run() { "${RUN[@]}" "$@"; }
e2e_bg dbus "${RUN[@]}" dbus-daemon --session --nofork --address="unix:path=$W/rt/bus"
e2e_wait test -S "$W/rt/bus" || e2e_fail "no bus"
e2e_bg sway "${RUN[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$W/sway.conf"
socket() { ls "$W/rt" | grep -m1 -x 'wayland-[0-9]*'; }
e2e_wait socket || e2e_fail "sway did not start: $(cat "$E2E_DIR/sway.log")"
WAYLAND=$(socket)
session
ipc() { ls "$W/rt" | grep -m1 '^sway-ipc\..*\.sock$'; }
e2e_wait ipc || e2e_fail "no sway IPC socket"
SWAYSOCK="$W/rt/$(ipc)"
# The player's windows as sway sees them (its app id is the program's name).
views() { run swaymsg -s "$SWAYSOCK" -t get_tree | grep -c '"app_id": "plinkwell"' || true; }

owned() {
    run gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}
e2e_bg watcher "${RUN[@]}" "$SNI_HOST" watch "$W/items"
e2e_wait owned org.kde.StatusNotifierWatcher || e2e_fail "watcher: $(cat "$E2E_DIR/watcher.log")"

e2e_bg player "${RUN[@]}" QT_QPA_PLATFORM=wayland MCI_CDAUDIO_DEVICE="virtual:$W/disc" \
    AUX_VOLUME_DEVICE=virtual PLATFORM_TRACE="$W/trace" MSGBOX_ANSWERS=/dev/null "$PLAYER"
PID=$E2E_LAST_PID
TRACE="$W/trace"
e2e_wait test -s "$W/items" || e2e_fail "no item registered: $(cat "$E2E_DIR/player.log")"
SERVICE=$(head -1 "$W/items")
SERVICE=${SERVICE%%/*}
MENU=$(run gdbus call --session --dest "$SERVICE" --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu |
    sed -n "s/^(<objectpath '\(.*\)'>,)$/\1/p")
[ -n "$MENU" ] && [ "$MENU" != /NO_DBUSMENU ] || e2e_fail "no menu"
layout() { run "$SNI_HOST" layout "$SERVICE" "$MENU"; }
shown() { run "$SNI_HOST" about "$SERVICE" "$MENU" && layout | cut -f3,4; }
id_of() { layout | awk -F'\t' -v l="$1" '$3 == l { print $1; exit }'; }
click() { run "$SNI_HOST" click "$SERVICE" "$MENU" "$(id_of "$1")" || e2e_fail "click $1"; }

e2e_wait_line "$TRACE" $'^tray\tmodify\t1\t4\tPlinkwell\\(Stopped\\)$' || e2e_fail "never stopped"
stopped() { shown | head -3 | tr '\t\n' ',;'; }
is_stopped() { [ "$(stopped)" = "_Play From Start,true;_Stop,false;_Resume,true;" ]; }
e2e_wait is_stopped || e2e_fail "stopped: $(stopped)"

before=$(wc -l <"$TRACE")
click "_Play From Start"
e2e_wait_line "$TRACE" $'^tray\tmodify\t1\t4\tSong One$' || e2e_fail "Play did not play"
tail -n +"$((before + 1))" "$TRACE" | awk -F'\t' '$1 == "mci" && $2 !~ /^status/ { print $2 }' | head -3 |
    diff <(printf '%s\n' "stop cdaudio" "seek cdaudio to start" "play cdaudio") - || e2e_fail "Play's commands"
playing() { [ "$(shown | sed -n 2,3p | tr '\t\n' ',;')" = "_Stop,true;Pa_use,true;" ]; }
e2e_wait playing || e2e_fail "playing: $(shown)"

# A panel's ContextMenu opens no window: the menu is the panel's.
windows=$(views)
run gdbus call --session --dest "$SERVICE" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.ContextMenu 500 300 >/dev/null || e2e_fail "ContextMenu"
# The call is answered after the item's own handling; one more round trip
# through the player's event loop, then sway's view of its windows.
run "$SNI_HOST" about "$SERVICE" "$MENU"
[ "$(views)" = "$windows" ] || e2e_fail "ContextMenu opened a window under Wayland"
# The windows of the menu do open, as windows of their own.
click "_About..."
more() { [ "$(views)" -gt "$windows" ]; }
e2e_wait more || e2e_fail "About opened no window"

before=$(wc -l <"$TRACE")
click "_Close"
e2e_wait_gone "$PID" || e2e_fail "Close did not end the player"
tail -n +"$((before + 1))" "$TRACE" | awk -F'\t' '$1 == "mci" && $2 !~ /^status/ { print $2 }
    $1 == "tray" { print $1 " " $2 " " $3 }' |
    diff <(printf '%s\n' "stop cdaudio" "close cdaudio" "tray delete 1") - || e2e_fail "close sequence"
e2e_log "player sni under wayland: ok"
