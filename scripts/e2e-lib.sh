# Shared shell functions for the end-to-end tests and scripts that run the
# programs under a headless X server with a tray host. Source it, then:
#   e2e_init NAME          private folder, config and runtime dirs, cleanup trap
#   e2e_start_display      Xvfb on a display number it finds free, then trayer
#   e2e_bg NAME CMD...     start a process in the background, killed at the end
#   e2e_wait_window ARGS   wait until `xdotool search ARGS` finds a window
#   e2e_wait_line FILE RE  wait until a line of FILE matches RE
#   e2e_shot FILE          screenshot of the whole screen
# Everything started through these functions is killed by the exit trap.
# Each test has its own folders (config, data and so the default machine,
# cache, runtime and so the session bus's place), its own X display and no
# inherited session bus, so tests using these functions run in parallel.

E2E_PIDS=()
E2E_DIR=""
E2E_TIMEOUT=${E2E_TIMEOUT:-20}
# No test reaches the internet: the title lookup is off unless a test points
# it at its own local server.
export PLINKWELL_LOOKUP=off

e2e_log() { echo "[e2e] $*" >&2; }
e2e_fail() {
    echo "[e2e] FAIL: $*" >&2
    exit 1
}

# e2e_cleanup_processes: ends everything started so far (TERM, then KILL).
e2e_cleanup_processes() {
    local pid
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${E2E_PIDS[$i]}
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${E2E_PIDS[@]}"; do
        for _ in $(seq 1 20); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    E2E_PIDS=()
}

e2e_cleanup() {
    e2e_cleanup_processes
    if [ -n "$E2E_DIR" ] && [ "${E2E_KEEP:-0}" != 1 ]; then
        rm -rf "$E2E_DIR"
    fi
}

# e2e_init NAME: a private folder with its own XDG_CONFIG_HOME and
# XDG_RUNTIME_DIR, and the exit trap.
e2e_init() {
    E2E_DIR=$(mktemp -d "/tmp/pw-e2e-$1.XXXXXX")
    export XDG_CONFIG_HOME="$E2E_DIR/config"
    export XDG_RUNTIME_DIR="$E2E_DIR/runtime"
    export XDG_DATA_HOME="$E2E_DIR/data"
    export XDG_CACHE_HOME="$E2E_DIR/cache"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
    trap e2e_cleanup EXIT
    trap 'exit 130' INT TERM
}

# e2e_bg NAME CMD...: starts CMD with its output in $E2E_DIR/NAME.log; sets
# E2E_LAST_PID.
e2e_bg() {
    local name=$1
    shift
    "$@" >"$E2E_DIR/$name.log" 2>&1 &
    E2E_LAST_PID=$!
    E2E_PIDS+=("$E2E_LAST_PID")
}

# e2e_free_display: a display number no X server uses (at the moment asked).
e2e_free_display() {
    local n=$((200 + ($$ % 300)))
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do
        n=$((n + 1))
    done
    echo "$n"
}

# e2e_wait CMD...: retries CMD every 0.1 s until it succeeds or E2E_TIMEOUT.
e2e_wait() {
    local end=$((SECONDS + E2E_TIMEOUT))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
}

# e2e_start_display [WxH]: Xvfb and the trayer tray host, waited for
# (E2E_NO_TRAY=1: Xvfb alone, a desktop without a notification area;
# E2E_TRAY_HEIGHT: the tray's height in pixels, default 24).
e2e_start_display() {
    local size=${1:-1024x768}
    # The server takes the first display number no other server holds (its
    # lock file is made atomically) and writes it to the file.
    : >"$E2E_DIR/display"
    e2e_bg xvfb Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$E2E_DIR/display"
    e2e_wait test -s "$E2E_DIR/display" || e2e_fail "Xvfb did not start: $(cat "$E2E_DIR/xvfb.log")"
    export DISPLAY=":$(head -1 "$E2E_DIR/display")"
    e2e_wait xdpyinfo || e2e_fail "no X server on $DISPLAY"
    [ "${E2E_NO_TRAY:-0}" = 1 ] && return 0
    e2e_bg trayer trayer --edge top --align right --widthtype request --height "${E2E_TRAY_HEIGHT:-24}" \
        --SetDockType true --transparent false --tint 0xc0c0c0
    e2e_wait_window --class trayer >/dev/null || e2e_fail "trayer did not start"
    # The tray selection is taken when trayer's panel is mapped.
    e2e_wait_window --onlyvisible --name "^panel$" >/dev/null || e2e_fail "trayer panel is not shown"
}

# e2e_wait_window ARGS...: waits until `xdotool search ARGS` finds a window;
# prints the first one.
e2e_wait_window() {
    local end=$((SECONDS + E2E_TIMEOUT)) w
    while :; do
        w=$(xdotool search "$@" 2>/dev/null | head -1)
        if [ -n "$w" ]; then
            echo "$w"
            return 0
        fi
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
}

# e2e_wait_line FILE REGEX: waits until a line of FILE matches the extended
# regular expression.
e2e_wait_line() {
    e2e_wait grep -Eq -- "$2" "$1"
}

# e2e_wait_gone PID: waits until the process has ended.
e2e_wait_gone() {
    local end=$((SECONDS + E2E_TIMEOUT))
    while kill -0 "$1" 2>/dev/null; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
}

# e2e_icon_window CLASS: the tray icon's window of the program with that
# window class (the embedded one, which is the smallest).
e2e_icon_window() {
    local end=$((SECONDS + E2E_TIMEOUT)) w g
    while :; do
        for w in $(xdotool search --onlyvisible --class "$1" 2>/dev/null); do
            g=$(xdotool getwindowgeometry "$w" 2>/dev/null | sed -n 's/.*Geometry: //p')
            case "$g" in
            [0-9]x* | [1-4][0-9]x*) echo "$w"; return 0 ;;
            esac
        done
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
}

# e2e_shot FILE [WINDOW]: a PNG of the whole screen, or of one window.
e2e_shot() {
    import -window "${2:-root}" "$1"
}

# e2e_count FILE REGEX: number of matching lines (0 when the file is absent).
e2e_count() {
    if [ -f "$1" ]; then grep -Ec -- "$2" "$1" || true; else echo 0; fi
}
