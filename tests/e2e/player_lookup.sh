#!/usr/bin/env bash
# Titles from the internet, against a local fake of MusicBrainz, gnudb and
# the Cover Art Archive (127.0.0.1, a free port, started and stopped here):
# proposals saved as typed, the choice among several releases, gnudb after a
# MusicBrainz miss, a miss everywhere, a 503 then success, a slow server with
# the poll still ticking, malformed, huge and wrongly encoded replies, the
# cover in the media controls, the second insertion from the cache, and no
# request at all when the lookup is off.
set -euo pipefail
source "$(dirname "$0")/player-common.sh"
FAKE="$PW_SOURCE_DIR/tests/platform/lookup/fake_services.py"
SCENARIO="$PW_SOURCE_DIR/tests/e2e/lookup_scenario.py"
SHOTS=${PW_SCREENSHOT_DIR:-}

e2e_init player-lookup
e2e_start_display
printf '%s\n' 00:30 00:40 00:20 >"$E2E_DIR/disc"
player_env "$E2E_DIR/disc"
export XDG_CACHE_HOME="$E2E_DIR/cache"

BUS="$XDG_RUNTIME_DIR/bus"
e2e_bg dbus dbus-daemon --session --nofork --address="unix:path=$BUS"
e2e_wait test -S "$BUS" || e2e_fail "no bus"

FAKES=0
# start_fake CASE: the fake with that case's scenario; sets BASE and FAKE_LOG.
start_fake() {
    FAKES=$((FAKES + 1))
    local d="$E2E_DIR/fake$FAKES"
    mkdir -p "$d"
    python3 "$SCENARIO" "$1" >"$d/scenario.json"
    : >"$d/log"
    e2e_bg "fake$FAKES" python3 "$FAKE" --scenario "$d/scenario.json" --port-file "$d/port" \
        --log "$d/log" --lifetime 150
    FAKE_PID=$E2E_LAST_PID
    e2e_wait test -s "$d/port" || e2e_fail "the fake server did not start"
    BASE="http://127.0.0.1:$(cat "$d/port")"
    FAKE_LOG="$d/log"
    export PLINKWELL_LOOKUP="$BASE,$BASE,$BASE"
}
stop_fake() {
    kill -TERM "$FAKE_PID" 2>/dev/null || true
    e2e_wait_gone "$FAKE_PID" || true
}
requests() { wc -l <"$FAKE_LOG"; }
# requests_to PATH-PREFIX: how many requests went there.
requests_to() { grep -c "\"path\": \"$1" "$FAKE_LOG" || true; }

# fresh: no stored titles and no cache.
fresh() { rm -rf "$XDG_CONFIG_HOME/Plinkwell" "$XDG_CACHE_HOME"; }

start_player() {
    rm -f "$PLATFORM_TRACE"
    e2e_bg player "$PLAYER"
    PID=$E2E_LAST_PID
    PLAYER_LOG="$E2E_DIR/player.log"
    INDEX=$(e2e_wait_window --onlyvisible --name '^CD Index$') ||
        e2e_fail "no CD Index window: $(cat "$PLAYER_LOG")"
}
stop_player() {
    kill -TERM "$PID"
    e2e_wait_gone "$PID" || e2e_fail "the player did not end"
}
lookup_done() { ls "$XDG_CACHE_HOME"/plinkwell/disc-*.json >/dev/null 2>&1; }
# polled N: the status poll has run N times in this run.
polled() { [ "$(e2e_count "$PLATFORM_TRACE" $'^mci\tstatus cdaudio mode\t')" -ge "$1" ]; }
# toc_read: the table of contents went through the device.
toc_read() { grep -q $'^mci\tstatus cdaudio position track 3\t' "$PLATFORM_TRACE"; }
notes() { grep -c '^Plinkwell: title lookup: ' "$PLAYER_LOG" || true; }
shot() { [ -z "$SHOTS" ] || e2e_shot "$SHOTS/$1.png"; }

# accept_index: Enter for each of the three tracks, the last of which saves.
accept_index() {
    xdotool windowfocus --sync "$INDEX"
    sleep 0.3
    for _ in 1 2 3; do
        xdotool key Return
        sleep 0.2
    done
    e2e_wait sh -c "! xdotool search --onlyvisible --name '^CD Index$'" ||
        e2e_fail "the index is still open"
}
expect_titles() {
    local title=$1 t1=$2
    grep -qx "Title=$title" "$SETTINGS" || e2e_fail "disc title, not $title: $(cat "$SETTINGS")"
    grep -qx "%201=$t1" "$SETTINGS" || e2e_fail "track 1, not $t1: $(cat "$SETTINGS")"
}

# One match: the proposals are shown, saved with Enter, and the cover goes to
# the media controls.
fresh
start_fake one
start_player
e2e_wait lookup_done || e2e_fail "no lookup: $(cat "$PLAYER_LOG")"
e2e_wait sh -c "ls '$XDG_CACHE_HOME'/plinkwell/covers/*.png" || e2e_fail "no cover: $(cat "$PLAYER_LOG")"
sleep 0.3
shot lookup-index
accept_index
expect_titles "Road Songs" "Song One"
grep -qx '%203=Song Three' "$SETTINGS" || e2e_fail "track 3: $(cat "$SETTINGS")"
grep -q '"ua": "Plinkwell/[0-9.]* ( ' "$FAKE_LOG" || e2e_fail "User-Agent: $(cat "$FAKE_LOG")"
grep -q 'inc=artists+recordings+release-groups' "$FAKE_LOG" || e2e_fail "inc: $(cat "$FAKE_LOG")"
grep -q 'toc=1+3+6900+150+2400+5400' "$FAKE_LOG" || e2e_fail "toc: $(cat "$FAKE_LOG")"
[ "$(requests_to /~cddb)" = 0 ] || e2e_fail "gnudb asked after a MusicBrainz match"
[ "$(notes)" = 0 ] || e2e_fail "a note: $(cat "$PLAYER_LOG")"
# Playing: the metadata carries the cover.
call() {
    DBUS_SESSION_BUS_ADDRESS="unix:path=$BUS" gdbus call --session --dest org.mpris.MediaPlayer2.Plinkwell \
        --object-path /org/mpris/MediaPlayer2 --method "$@"
}
call org.mpris.MediaPlayer2.Player.Play >/dev/null || e2e_fail "Play over the bus"
art_url() {
    call org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player Metadata |
        grep -o "'mpris:artUrl': <'[^']*'>"
}
e2e_wait art_url || e2e_fail "no mpris:artUrl: $(call org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player Metadata)"
url=$(art_url | sed "s/.*<'file:\/\/\(.*\)'>/\1/")
[ "$url" = "$XDG_CACHE_HOME/plinkwell/covers/b38c5c8a-6e25-4c0e-9f0a-3d6ff2e0ba43.png" ] ||
    e2e_fail "artUrl $(art_url)"
[ "$(identify -format %wx%h "$url")" = 250x250 ] || e2e_fail "the cover is not the thumbnail"
call org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player Metadata |
    grep -q "'xesam:artist': <\['The Band'\]>" || e2e_fail "no artist in the metadata"
stop_player

# The same disc again, unnamed: from the cache, no request.
before=$(requests)
rm -rf "$XDG_CONFIG_HOME/Plinkwell"
start_player
e2e_wait toc_read || e2e_fail "no lookup"
e2e_wait polled 2 || e2e_fail "no poll"
accept_index
expect_titles "Road Songs" "Song One"
[ "$(requests)" = "$before" ] || e2e_fail "asked again: $(cat "$FAKE_LOG")"
stop_player
stop_fake

# Several matches: the choice list, the first preselected; the second is taken.
fresh
start_fake several
start_player
choice=$(e2e_wait_window --onlyvisible --name '^Choose the Release$') ||
    e2e_fail "no choice list: $(cat "$PLAYER_LOG")"
sleep 0.3
shot lookup-choice
xdotool windowfocus --sync "$choice"
xdotool key Down Return
e2e_wait sh -c "! xdotool search --onlyvisible --name '^Choose the Release$'" || e2e_fail "list still open"
sleep 0.3
accept_index
expect_titles "Road Songs (Live)" "Live One"
stop_player
stop_fake

# MusicBrainz does not know the disc; gnudb does (hello and proto=6 sent).
fresh
start_fake gnudb
start_player
e2e_wait lookup_done || e2e_fail "no lookup: $(cat "$PLAYER_LOG")"
sleep 0.3
accept_index
expect_titles "Café Tapes" "Side A"
grep -q '"cmd": "cddb query 10005a03 3 150 2400 5400 92"' "$FAKE_LOG" || e2e_fail "query: $(cat "$FAKE_LOG")"
grep -q '"cmd": "cddb read rock 10005a03"' "$FAKE_LOG" || e2e_fail "read: $(cat "$FAKE_LOG")"
grep -q 'hello=anonymous+localhost+Plinkwell+[0-9.]*&proto=6' "$FAKE_LOG" || e2e_fail "hello: $(cat "$FAKE_LOG")"
[ "$(notes)" = 0 ] || e2e_fail "a note: $(cat "$PLAYER_LOG")"
stop_player
stop_fake

# A miss everywhere: the plain index, no note.
fresh
start_fake miss
start_player
e2e_wait lookup_done || e2e_fail "no lookup: $(cat "$PLAYER_LOG")"
accept_index
expect_titles "CD Title" "Track 1"
[ "$(notes)" = 0 ] || e2e_fail "a note: $(cat "$PLAYER_LOG")"
stop_player
stop_fake

# Busy once (503, Retry-After 1): asked again after the wait, then found.
fresh
start_fake busy
start_player
e2e_wait lookup_done || e2e_fail "no lookup: $(cat "$PLAYER_LOG")"
sleep 0.3
accept_index
expect_titles "Road Songs" "Song One"
[ "$(requests_to /ws/2/discid/)" = 2 ] || e2e_fail "not asked twice: $(cat "$FAKE_LOG")"
python3 - "$FAKE_LOG" <<'PY' || e2e_fail "no back-off: $(cat "$FAKE_LOG")"
import json, sys
t = [json.loads(l)["t"] for l in open(sys.argv[1]) if "/ws/2/discid/" in l]
sys.exit(0 if t[1] - t[0] >= 0.95 else 1)
PY
stop_player
stop_fake

# Broken services: each gives the plain index and one note. The slow one
# answers after the timeout; meanwhile the poll keeps ticking.
for c in slow malformed huge latin1; do
    fresh
    start_fake "$c"
    start_player
    e2e_wait_line "$PLAYER_LOG" '^Plinkwell: title lookup: ' || E2E_TIMEOUT=20 e2e_wait_line "$PLAYER_LOG" '^Plinkwell: title lookup: ' ||
        e2e_fail "$c: no note: $(cat "$PLAYER_LOG")"
    if [ "$c" = slow ]; then
        polls=$(e2e_count "$PLATFORM_TRACE" $'^mci\tstatus cdaudio mode\t')
        [ "$polls" -ge 4 ] || e2e_fail "the poll stopped during the lookup ($polls polls)"
        grep -q 'no answer within 5' "$PLAYER_LOG" || e2e_fail "slow: $(cat "$PLAYER_LOG")"
    fi
    accept_index
    expect_titles "CD Title" "Track 1"
    [ "$(notes)" = 1 ] || e2e_fail "$c: not one note: $(cat "$PLAYER_LOG")"
    stop_player
    stop_fake
done

# Off: the Options box cleared, or PLINKWELL_LOOKUP=off: nothing is asked.
fresh
start_fake one
mkdir -p "$XDG_CONFIG_HOME/Plinkwell"
printf '%s\n' '[Settings]' 'Lookup=False' >"$SETTINGS"
start_player
e2e_wait polled 2 || e2e_fail "no poll"
! toc_read || e2e_fail "the table of contents read while off"
accept_index
expect_titles "CD Title" "Track 1"
stop_player
rm -rf "$XDG_CONFIG_HOME/Plinkwell"
PLINKWELL_LOOKUP=off start_player
e2e_wait polled 2 || e2e_fail "no poll"
accept_index
[ "$(requests)" = 0 ] || e2e_fail "asked while off: $(cat "$FAKE_LOG")"
[ ! -e "$XDG_CACHE_HOME/plinkwell" ] || e2e_fail "a cache while off"
stop_player
stop_fake
e2e_log "player lookup: ok"
