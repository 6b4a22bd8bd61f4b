#!/usr/bin/env bash
# The player driven by playerctl, a real media-controls client, on a private
# session bus: metadata of a disc image whose sheet carries TITLE and
# PERFORMER lines (the disc's own titles, none stored), play-pause, next,
# volume with the Volume window following, shuffle with Random Play
# following, and --follow seeing the changes as they happen.
set -euo pipefail
source "$(dirname "$0")/player-common.sh"

e2e_init player-playerctl
e2e_start_display
IMG="$E2E_DIR/img"
mkdir -p "$IMG"
# Two tracks of four seconds of silence.
head -c $((2352 * 75 * 8)) /dev/zero >"$IMG/disc.bin"
printf '%s\n' 'PERFORMER "Café Band"' 'TITLE "Café Tapes"' 'FILE "disc.bin" BINARY' \
    '  TRACK 01 AUDIO' '    TITLE "Side A"' '    INDEX 01 00:00:00' '  TRACK 02 AUDIO' \
    '    INDEX 01 00:04:00' >"$IMG/disc.cue"
player_env /dev/null
export MCI_CDAUDIO_DEVICE="image:$IMG/disc.cue"
export AUDIO_OUTPUT="file:$E2E_DIR/out.wav"
export AUX_VOLUME_DEVICE=stream
# Slow enough that a track does not end while the test looks at it.
export MCI_CDAUDIO_SPEED=0.25

BUS="$E2E_DIR/bus"
e2e_bg dbus dbus-daemon --session --nofork --address="unix:path=$BUS"
e2e_wait test -S "$BUS" || e2e_fail "no bus"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$BUS"
pc() { playerctl -p Plinkwell "$@"; }

e2e_bg player "$PLAYER"
PID=$E2E_LAST_PID
e2e_wait pc status || e2e_fail "playerctl does not see the player: $(cat "$E2E_DIR/player.log")"
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tPlinkwell\\(Stopped\\)$' || e2e_fail "never stopped"
# The unnamed disc opens the disc index; cancelled, it stores nothing.
INDEX=$(e2e_wait_window --onlyvisible --name '^CD Index$') || e2e_fail "no CD Index window"
xdotool windowfocus --sync "$INDEX"
xdotool key Escape
e2e_wait sh -c "! xdotool search --onlyvisible --name '^CD Index$'" || e2e_fail "index still open"
[ ! -s "$SETTINGS" ] || ! grep -q Title "$SETTINGS" || e2e_fail "something was stored: $(cat "$SETTINGS")"
e2e_bg follow playerctl -p Plinkwell metadata --follow \
    --format '{{status}}|{{xesam:trackNumber}}|{{title}}|{{artist}}|{{album}}|{{volume}}'
FOLLOW="$E2E_DIR/follow.log"
followed() { grep -qxF -- "$1" "$FOLLOW"; }

# play-pause on a stopped disc plays; the metadata are the disc's own.
pc play-pause
e2e_wait sh -c '[ "$(playerctl -p Plinkwell status)" = Playing ]' || e2e_fail "play-pause: $(pc status)"
meta() { pc metadata --format '{{xesam:trackNumber}}|{{title}}|{{artist}}|{{xesam:albumArtist}}|{{album}}'; }
e2e_wait sh -c '[ "$(playerctl -p Plinkwell metadata --format "{{title}}")" = "Side A" ]' ||
    e2e_fail "title: $(meta)"
[ "$(meta)" = "1|Side A|Café Band|Café Band|Café Tapes" ] || e2e_fail "metadata: $(meta)"
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tSide A$' || e2e_fail "the tip is not the disc's title"
e2e_wait followed "Playing|1|Side A|Café Band|Café Tapes|1.0" ||
    e2e_fail "--follow did not see it: $(cat "$FOLLOW")"

# next: track 2 has no title of its own anywhere: "Track 2".
pc next
e2e_wait sh -c '[ "$(playerctl -p Plinkwell metadata --format "{{xesam:trackNumber}}")" = 2 ]' ||
    e2e_fail "next: $(meta)"
[ "$(meta)" = "2|Track 2|Café Band|Café Band|Café Tapes" ] || e2e_fail "track 2: $(meta)"
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tTrack 2$' || e2e_fail "the tip of track 2"

# volume, with the Volume window open: its level follows, both channels.
open_menu
xdotool key v
e2e_wait_window --onlyvisible --name '^Volume$' >/dev/null || e2e_fail "no Volume window"
pc volume 0.25
e2e_wait sh -c "grep -q \"\$(printf '^aux\tset\t0\t0x7fff2000')\" '$PLATFORM_TRACE'" ||
    e2e_fail "volume: $(grep '^aux' "$PLATFORM_TRACE" | tail -3)"
e2e_wait sh -c "grep -q \"\$(printf '^aux\tset\t0\t0x20002000')\" '$PLATFORM_TRACE'" ||
    e2e_fail "volume's second channel: $(grep '^aux' "$PLATFORM_TRACE" | tail -3)"
# 0x2000 of 0x7FFF reads back as 0.25 to four places.
awk -v v="$(pc volume)" 'BEGIN { exit !(v > 0.2499 && v < 0.2501) }' || e2e_fail "volume reads $(pc volume)"
e2e_wait grep -q '|0\.250[0-9]*$' "$FOLLOW" || e2e_fail "--follow missed the volume: $(tail -2 "$FOLLOW")"
e2e_shot "$E2E_DIR/playerctl-volume.png"
mkdir -p "$PW_BINARY_DIR/screenshots" && cp "$E2E_DIR/playerctl-volume.png" "$PW_BINARY_DIR/screenshots/"

# shuffle: Random Play, its check mark in the menu.
before=$(wc -l <"$PLATFORM_TRACE")
pc shuffle On
e2e_wait sh -c '[ "$(playerctl -p Plinkwell shuffle)" = On ]' || e2e_fail "shuffle: $(pc shuffle)"
tail -n +"$((before + 1))" "$PLATFORM_TRACE" | grep -q $'^mci\tstop cdaudio\t' || e2e_fail "shuffle sent no stop"
open_menu
e2e_shot "$E2E_DIR/playerctl-shuffle-menu.png"
cp "$E2E_DIR/playerctl-shuffle-menu.png" "$PW_BINARY_DIR/screenshots/"
xdotool key Escape
pc shuffle Off
e2e_wait sh -c '[ "$(playerctl -p Plinkwell shuffle)" = Off ]' || e2e_fail "shuffle off"
[ "$(pc loop)" = None ] || e2e_fail "loop: $(pc loop)"
! pc loop Track 2>/dev/null || [ "$(pc loop)" = None ] || e2e_fail "loop was changed"

kill -TERM "$PID"
e2e_wait_gone "$PID" || e2e_fail "the player did not end"
[ ! -s "$E2E_DIR/player.log" ] || e2e_fail "player wrote: $(cat "$E2E_DIR/player.log")"
e2e_log "player playerctl: ok"
