#!/usr/bin/env bash
# The player under a StatusNotifierItem panel, on a private session bus with
# a watcher of the test's own and no X11 tray: the item is registered with a
# real menu; GetLayout gives the popup menu's items in order with the enabled
# and check states of a stopped, a playing and an open drive; each exported
# command item sends what its menu item sends; AboutToShow brings the state
# up to date between two polls; ContextMenu pops the one menu near the pointer.
set -euo pipefail
source "$(dirname "$0")/player-common.sh"
SNI_HOST=${2:?usage: $0 PATH-TO-plinkwell PATH-TO-sni_host}

e2e_init player-sni
E2E_NO_TRAY=1 e2e_start_display
printf '%s\n' 00:30 00:40 00:20 >"$E2E_DIR/disc"
player_env "$E2E_DIR/disc"
mkdir -p "$XDG_CONFIG_HOME/Plinkwell"
printf '%s\n' "[3013000]" "Title=Road Songs" "%201=Song One" "%202=Song Two" "%203=Song Three" \
    >"$SETTINGS"

BUS="$E2E_DIR/bus"
e2e_bg dbus dbus-daemon --session --nofork --address="unix:path=$BUS"
e2e_wait test -S "$BUS" || e2e_fail "no bus"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$BUS"
owned() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}
e2e_bg watcher "$SNI_HOST" watch "$E2E_DIR/items"
e2e_wait owned org.kde.StatusNotifierWatcher || e2e_fail "watcher: $(cat "$E2E_DIR/watcher.log")"

e2e_bg player "$PLAYER"
PID=$E2E_LAST_PID
e2e_wait test -s "$E2E_DIR/items" || e2e_fail "no item registered: $(cat "$E2E_DIR/player.log")"
SERVICE=$(head -1 "$E2E_DIR/items")
item_prop() {
    gdbus call --session --dest "$SERVICE" --object-path /StatusNotifierItem \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}
MENU=$(item_prop Menu | sed -n "s/^(<objectpath '\(.*\)'>,)$/\1/p")
[ -n "$MENU" ] && [ "$MENU" != /NO_DBUSMENU ] || e2e_fail "no menu: $(item_prop Menu)"
! player_icon >/dev/null 2>&1 || e2e_fail "an X11 tray window was made without a tray"

# The menu's items as the panel sees them: label, type, enabled, check state.
layout() { "$SNI_HOST" layout "$SERVICE" "$MENU"; }
shown() { "$SNI_HOST" about "$SERVICE" "$MENU" && layout | cut -f2-6; }
id_of() { layout | awk -F'\t' -v l="$1" '$3 == l { print $1; exit }'; }
mark() { wc -l <"$PLATFORM_TRACE"; }
commands_after() {
    tail -n +"$(($1 + 1))" "$PLATFORM_TRACE" |
        awk -F'\t' '$1 == "mci" && $2 != "status cdaudio mode" { print $2 }'
}
click() {
    local id
    id=$(id_of "$1")
    [ -n "$id" ] || e2e_fail "no item $1: $(layout)"
    "$SNI_HOST" click "$SERVICE" "$MENU" "$id" || e2e_fail "click $1"
}
# expect STATE CAPTION-OF-PAUSE STOP PLAY-ETC CLOSE-DISC RANDOM-CHECK: the layout's lines.
expect() {
    local s=$2 d=$3 c=$4 r=$5
    printf '%s\n' \
        "standard	_Play From Start	$d		" \
        "standard	_Stop	$s		" \
        "standard	$1	$d		" \
        "standard	_Random Play	$d	checkmark	$r" \
        "separator		true		" \
        "standard	_Next Track	$d		" \
        "standard	Previous Trac_k	$d		" \
        "separator		true		" \
        "standard	_Volume...	$d		" \
        "standard	_Track...	$d		" \
        "standard	CD _Index	$d		" \
        "separator		true		" \
        "standard	C_lose Disc	$c		" \
        "standard	_Eject Disc	$d		" \
        "separator		true		" \
        "standard	_About...	true		" \
        "standard	_Close	true		"
}
state_is() { diff <(expect "$@") <(shown) >/dev/null; }
wait_state() {
    local name=$1
    shift
    e2e_wait state_is "$@" || {
        diff <(expect "$@") <(shown) >&2 || true
        e2e_fail "menu state $name"
    }
}

# Stopped.
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tPlinkwell\\(Stopped\\)$' || e2e_fail "never stopped"
wait_state stopped _Resume false true false 0

# Each command item sends its menu item's commands.
before=$(mark)
click "_Play From Start"
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tSong One$' || e2e_fail "Play did not play"
commands_after "$before" | head -3 |
    diff <(printf '%s\n' "stop cdaudio" "seek cdaudio to start" "play cdaudio") - || e2e_fail "Play"
wait_state playing Pa_use true true false 0

# item CAPTION COMMAND...: the first commands the item sends.
item() {
    local caption=$1 before n
    shift
    before=$(mark)
    click "$caption"
    n=$#
    e2e_wait sh -c "[ \$(tail -n +$((before + 1)) '$PLATFORM_TRACE' | awk -F'\t' '\$1 == \"mci\" && \$2 != \"status cdaudio mode\"' | wc -l) -ge $n ]" ||
        e2e_fail "$caption sent: $(commands_after "$before")"
    commands_after "$before" | head -"$n" | diff <(printf '%s\n' "$@") - || e2e_fail "$caption"
}
item "_Next Track" "status cdaudio current track" "stop cdaudio " "status cdaudio position track  2"
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tSong Two$' || e2e_fail "Next did not reach track 2"
item "Previous Trac_k" "status cdaudio current track" "stop cdaudio " "status cdaudio position track  1"
item "Pa_use" "stop cdaudio"
wait_state paused _Resume false true false 0
item "_Resume" "play cdaudio"
item "_Random Play" "stop cdaudio"
wait_state random Pa_use true true false 1
item "_Random Play" "stop cdaudio" "play cdaudio"
item "_Stop" "stop cdaudio"
wait_state "after Stop" _Resume false true false 0

# The windows of the menu open from the panel's menu too, one each.
visible() { { xdotool search --onlyvisible --class Plinkwell 2>/dev/null || true; } | wc -l; }
for w in _Volume... _Track... _About...; do
    n=$(visible)
    click "$w"
    e2e_wait sh -c "[ \$(xdotool search --onlyvisible --class Plinkwell 2>/dev/null | wc -l) -gt $n ]" ||
        e2e_fail "$w opened no window"
done
e2e_shot "$E2E_DIR/sni-windows.png"

# An open drive: AboutToShow right after the door opened shows it, whether
# or not a poll has run since.
item "_Eject Disc" "set cdaudio door open"
[ "$(shown | sed -n 13p | cut -f3)" = true ] || e2e_fail "AboutToShow did not show the open door: $(shown)"
wait_state open _Resume false false true 0
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tPlinkwell\\(Insert CD\\)$' || e2e_fail "the poll never saw the door open"
printf '%s\n' 00:50 00:10 >"$E2E_DIR/disc"
item "C_lose Disc" "set cdaudio door closed"
wait_state "new disc" _Resume false true false 0
e2e_wait_window --onlyvisible --name '^CD Index$' >/dev/null || e2e_fail "the new disc opened no disc index"

# A panel that asks the item to pop its menu gets the one menu, near the pointer.
tall() {
    for w in $(xdotool search --onlyvisible --class Plinkwell 2>/dev/null || true); do
        xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\)/\1/p'
    done | awk '$1 > 200' | wc -l
}
others=$(tall)
xdotool mousemove 500 300
gdbus call --session --dest "$SERVICE" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.ContextMenu 500 300 >/dev/null || e2e_fail "ContextMenu"
e2e_wait sh -c "[ \$(xdotool search --onlyvisible --class Plinkwell | wc -l) -gt 0 ]"
wait_tall() { [ "$(tall)" -gt "$others" ]; }
e2e_wait wait_tall || e2e_fail "ContextMenu popped no menu"
sleep 0.5
[ "$(tall)" = $((others + 1)) ] || e2e_fail "not exactly one menu: $(tall) tall windows beside $others"
menu=""
for w in $(xdotool search --onlyvisible --class Plinkwell); do
    [ "$(xdotool getwindowname "$w")" = "CD Index" ] && continue
    h=$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\)/\1/p')
    [ "$h" -gt 200 ] && menu=$w
done
[ -n "$menu" ] || e2e_fail "no menu window"
pos=$(xdotool getwindowgeometry "$menu" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
read -r mx my <<<"$pos"
[ $((mx - 500)) -ge -300 ] && [ $((mx - 500)) -le 300 ] && [ $((my - 300)) -ge -400 ] &&
    [ $((my - 300)) -le 400 ] || e2e_fail "menu at $pos, far from the pointer"
e2e_shot "$E2E_DIR/sni-context-menu.png"
mkdir -p "$PW_BINARY_DIR/screenshots" && cp "$E2E_DIR/sni-context-menu.png" "$PW_BINARY_DIR/screenshots/" || true
xdotool key Escape

# Close from the panel runs the close sequence.
before=$(mark)
click "_Close"
e2e_wait_gone "$PID" || e2e_fail "Close did not end the player"
tail -n +"$((before + 1))" "$PLATFORM_TRACE" | awk -F'\t' '$1 == "mci" && $2 !~ /^status/ { print $2 }
    $1 == "tray" { print $1 " " $2 " " $3 }' |
    diff <(printf '%s\n' "stop cdaudio" "close cdaudio" "tray delete 1") - || e2e_fail "close sequence"
e2e_log "player sni: ok"
