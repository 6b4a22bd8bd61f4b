#!/usr/bin/env bash
# A disc image that carries CD-Text as binary packs: the disc index of the
# unnamed disc proposes the disc's own titles, and a title the user stored
# wins over the disc's.
set -euo pipefail
source "$(dirname "$0")/player-common.sh"
MAKE_PACKS=${2:?usage: $0 PATH-TO-plinkwell PATH-TO-make_cdtext_packs}

e2e_init player-cdtext
e2e_start_display
IMG="$E2E_DIR/img"
mkdir -p "$IMG"
# Two tracks of four seconds of silence.
head -c $((2352 * 75 * 8)) /dev/zero >"$IMG/disc.bin"
printf '%s\n' 'CDTEXTFILE "disc.cdt"' 'FILE "disc.bin" BINARY' '  TRACK 01 AUDIO' \
    '    INDEX 01 00:00:00' '  TRACK 02 AUDIO' '    INDEX 01 00:04:00' >"$IMG/disc.cue"
"$MAKE_PACKS" "$IMG/disc.cdt" "Café Tapes" "Side A" "Side B"

player_env /dev/null
export MCI_CDAUDIO_DEVICE="image:$IMG/disc.cue"
export AUDIO_OUTPUT="file:$E2E_DIR/out.wav"
export AUX_VOLUME_DEVICE=stream

# run_index: starts the player, accepts every proposal of the disc index
# with Enter and ends the player.
run_index() {
    rm -f "$PLATFORM_TRACE"
    e2e_bg player "$PLAYER"
    local pid=$E2E_LAST_PID index
    index=$(e2e_wait_window --onlyvisible --name '^CD Index$') ||
        e2e_fail "no CD Index window: $(cat "$E2E_DIR/player.log")"
    xdotool windowfocus --sync "$index"
    sleep 0.3
    e2e_shot "$E2E_DIR/index.png"
    xdotool key Tab Tab
    sleep 0.2
    xdotool key Return
    sleep 0.2
    xdotool key Return
    e2e_wait sh -c "! xdotool search --onlyvisible --name '^CD Index$'" || e2e_fail "index still open"
    kill -TERM "$pid"
    e2e_wait_gone "$pid" || e2e_fail "player did not end"
}

run_index
grep -q $'^cdtext\t'"$IMG/disc.cue"$'\tpacks\t3\tCafé Tapes$' "$PLATFORM_TRACE" ||
    e2e_fail "no cdtext read: $(grep cdtext "$PLATFORM_TRACE" || true)"
grep -qx 'Title=Café Tapes' "$SETTINGS" || e2e_fail "album not proposed: $(cat "$SETTINGS")"
grep -qx '%201=Side A' "$SETTINGS" || e2e_fail "track 1 not proposed: $(cat "$SETTINGS")"
grep -qx '%202=Side B' "$SETTINGS" || e2e_fail "track 2 not proposed: $(cat "$SETTINGS")"
[ -z "$(awk -F'\t' '$1 == "mci" && $2 ~ /text/' "$PLATFORM_TRACE")" ] ||
    e2e_fail "CD-Text went through the device's command strings"

# A stored track title wins over the disc's; with no stored disc title the
# disc's own album is proposed again.
section=$(grep '^\[' "$SETTINGS" | head -1 | tr -d '[]')
printf '%s\n' "[$section]" "%201=Mine" >"$SETTINGS"
run_index
grep -qx 'Title=Café Tapes' "$SETTINGS" || e2e_fail "album: $(cat "$SETTINGS")"
grep -qx '%201=Mine' "$SETTINGS" || e2e_fail "the stored title lost: $(cat "$SETTINGS")"
grep -qx '%202=Side B' "$SETTINGS" || e2e_fail "track 2: $(cat "$SETTINGS")"
e2e_log "player cdtext: ok"
