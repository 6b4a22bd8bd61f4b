# Shared by the player's end-to-end tests: the virtual disc, the player's
# environment, and readers of the trace and the settings file.
source "$PW_SOURCE_DIR/scripts/e2e-lib.sh"

PLAYER=${1:?usage: $0 PATH-TO-plinkwell}

# player_env DISCFILE: the player's environment for this test.
player_env() {
    export MCI_CDAUDIO_DEVICE="virtual:$1"
    export AUX_VOLUME_DEVICE=virtual
    export PLATFORM_TRACE="$E2E_DIR/trace"
    export MSGBOX_TRANSCRIPT="$E2E_DIR/boxes"
    export MSGBOX_ANSWERS="$E2E_DIR/answers"
    : >"$MSGBOX_ANSWERS"
    SETTINGS="$XDG_CONFIG_HOME/Plinkwell/Plinkwell.ini"
}

# The command strings of the trace, one a line.
mci_commands() { awk -F'\t' '$1 == "mci" { print $2 }' "$PLATFORM_TRACE"; }

# mci_reply COMMAND: the reply of the last time COMMAND was sent.
mci_reply() {
    awk -F'\t' -v c="$1" '$1 == "mci" && $2 == c { r = $4 } END { print r }' "$PLATFORM_TRACE"
}

# ini_value SECTION KEY: a value of the settings file (keys as QSettings
# writes them, " 1" as %201).
ini_value() {
    awk -v s="[$1]" -v k="$2" '
        /^\[/ { in_s = ($0 == s); next }
        in_s { i = index($0, "="); if (i && substr($0, 1, i - 1) == k) { print substr($0, i + 1); exit } }
    ' "$SETTINGS"
}

# The tray icon and the popup menu of the player.
player_icon() { e2e_icon_window Plinkwell; }

# open_menu: right-click the icon and wait for the menu to be shown.
open_menu() {
    local icon
    icon=$(player_icon) || e2e_fail "no tray icon"
    # A click within a few tenths of a second of a window of the player
    # appearing can be lost by the tray embedding; click again then.
    local end=$((SECONDS + E2E_TIMEOUT))
    while :; do
        xdotool mousemove --window "$icon" 11 11 click 3
        E2E_TIMEOUT=2 e2e_wait menu_window && return 0
        [ $SECONDS -lt $end ] || e2e_fail "the menu did not open"
    done
}

# menu_window: a shown window of the player that is the popup menu (tall,
# near the tray at the top of the screen).
menu_window() {
    local w h
    for w in $(xdotool search --onlyvisible --class Plinkwell 2>/dev/null); do
        h=$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\)/\1/p')
        if [ -n "$h" ] && [ "$h" -gt 200 ]; then
            echo "$w"
            return 0
        fi
    done
    return 1
}
