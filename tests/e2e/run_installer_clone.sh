#!/usr/bin/env bash
# The README's path from a fresh clone of the repository's committed state:
# scripts/bootstrap, then scripts/run-installer without a display; then each
# command it prints as the next step, exactly as printed: the menu entries,
# the player started through the machine (its tray icon), the removal. Each
# must succeed, and after the removal no menu entry of the machine is left.
#   run_installer_clone.sh
set -euo pipefail
source "${PW_SOURCE_DIR:-$(dirname "$0")/../..}/scripts/e2e-lib.sh"

e2e_init run-installer-clone
clone="$E2E_DIR/clone"
# The clone compiles the same sources with the same flags as the build that
# runs this test: through that build's compiler cache its objects are reused
# (the cache hashes paths relative to the source folder), so the clone's
# build checks the README path without paying for a second full compile.
[ -n "${PW_BINARY_DIR:-}" ] && export PW_CCACHE_DIR="$PW_BINARY_DIR/ccache"
git clone -q "$PW_SOURCE_DIR" "$clone" || e2e_fail "git clone $PW_SOURCE_DIR"
(cd "$clone" && scripts/bootstrap) || e2e_fail "scripts/bootstrap"
env -u DISPLAY "$clone/scripts/run-installer" >"$E2E_DIR/run-installer.out" 2>&1 ||
    e2e_fail "scripts/run-installer: status $?: $(tail -20 "$E2E_DIR/run-installer.out")"
for shot in welcome begin installed-player; do
    [ -s "$clone/build/screenshots/setup/$shot.png" ] || e2e_fail "no screenshot $shot.png"
done
grep -q "^  $XDG_DATA_HOME/applications/plinkwell-machine-.*-Plinkwell.desktop	Plinkwell\$" \
    "$E2E_DIR/run-installer.out" || e2e_fail "no menu entry printed: $(cat "$E2E_DIR/run-installer.out")"

# The printed commands: the indented lines after "Next".
mapfile -t steps < <(sed -n '/^Next /,$ { /^  /s/^  //p }' "$E2E_DIR/run-installer.out")
[ ${#steps[@]} -eq 3 ] || e2e_fail "the next steps: ${steps[*]:-none}"
e2e_start_display
export MCI_CDAUDIO_DEVICE=virtual AUX_VOLUME_DEVICE=virtual
for step in "${steps[@]}"; do
    e2e_log "running: $step"
    case $step in
    *" run "*)
        # The player runs until it is closed: its tray icon, then Close.
        e2e_bg player bash -c "$step"
        pid=$E2E_LAST_PID
        icon=$(e2e_icon_window Plinkwell) || e2e_fail "$step: no tray icon ($(cat "$E2E_DIR/player.log"))"
        xdotool mousemove --window "$icon" 11 11 click 3
        sleep 1
        xdotool key c
        e2e_wait_gone "$pid" || e2e_fail "$step: the player did not close"
        wait "$pid" || e2e_fail "$step: status $?"
        ;;
    *)
        env -u DISPLAY bash -c "$step" >"$E2E_DIR/step.out" 2>&1 ||
            e2e_fail "$step: status $?: $(cat "$E2E_DIR/step.out")"
        ;;
    esac
done
left=$(ls "$XDG_DATA_HOME/applications" 2>/dev/null || true)
[ -z "$left" ] || e2e_fail "menu entries left after the removal: $left"
e2e_log "from a fresh clone: installed, started and removed with the printed commands"
