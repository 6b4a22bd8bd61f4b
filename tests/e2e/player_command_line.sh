#!/usr/bin/env bash
# The command line: --help and --version answer without any display; without
# a display the player says so in one line and ends with status 1; other
# arguments are ignored.
set -euo pipefail
source "$(dirname "$0")/player-common.sh"

e2e_init player-command-line

# run NAME ENV... -- ARGS...: the player's status, stdout and stderr.
run() {
    local name=$1
    shift
    local envs=()
    while [ "$1" != -- ]; do envs+=("$1"); shift; done
    shift
    set +e
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${envs[@]}" "$PLAYER" "$@" \
        >"$E2E_DIR/$name.out" 2>"$E2E_DIR/$name.err" </dev/null
    echo $? >"$E2E_DIR/$name.rc"
    set -e
}

run version -- --version
[ "$(cat "$E2E_DIR/version.rc")" = 0 ] || e2e_fail "--version status $(cat "$E2E_DIR/version.rc")"
grep -Eqx 'plinkwell [0-9]+\.[0-9]+(\.[0-9]+)?' "$E2E_DIR/version.out" ||
    e2e_fail "--version printed: $(cat "$E2E_DIR/version.out")"

for opt in --help -h; do
    run help -- "$opt"
    [ "$(cat "$E2E_DIR/help.rc")" = 0 ] || e2e_fail "$opt status $(cat "$E2E_DIR/help.rc")"
    grep -q '^Usage: .*plinkwell \[options\]' "$E2E_DIR/help.out" || e2e_fail "$opt: $(cat "$E2E_DIR/help.out")"
    grep -q -- '--version' "$E2E_DIR/help.out" || e2e_fail "$opt does not name --version"
done

# No display at all, and a display that is not there: one line, status 1.
absent=$(e2e_free_display)
while read -r name envs want; do
    # shellcheck disable=SC2086
    run "$name" $envs -- D:
    rc=$(cat "$E2E_DIR/$name.rc")
    [ "$rc" = 1 ] || e2e_fail "$name: status $rc: $(cat "$E2E_DIR/$name.err")"
    [ "$(wc -l <"$E2E_DIR/$name.err")" = 1 ] || e2e_fail "$name: not one line: $(cat "$E2E_DIR/$name.err")"
    grep -q "^plinkwell: cannot open the display ($want)" "$E2E_DIR/$name.err" ||
        e2e_fail "$name: $(cat "$E2E_DIR/$name.err")"
    [ ! -s "$E2E_DIR/$name.out" ] || e2e_fail "$name wrote to standard output"
done <<TABLE
none PW_NO_DISPLAY=1 neither DISPLAY nor WAYLAND_DISPLAY is set
gone DISPLAY=:$absent DISPLAY=:$absent
TABLE

# With a display, an argument is ignored and the player starts as always.
e2e_start_display
printf '%s\n' 00:30 >"$E2E_DIR/disc"
player_env "$E2E_DIR/disc"
e2e_bg player "$PLAYER" D: --unknown-option
PID=$E2E_LAST_PID
e2e_wait_line "$PLATFORM_TRACE" $'^tray\tmodify\t1\t4\tPlinkwell' || e2e_fail "no icon with arguments"
kill -TERM "$PID"
e2e_wait_gone "$PID" || e2e_fail "the player did not end"
e2e_log "player command line: ok"
