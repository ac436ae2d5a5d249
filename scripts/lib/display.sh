# shellcheck shell=bash
# An X server and a window manager of a run's own, and ending processes by pid; sourced by
# scripts/test, bench/wine/run and tests/e2e/session.sh.
#
#   start_test_display [WIDTHxHEIGHT]
#       Starts Xvfb on a free display (it picks the number itself: another program may hold one)
#       with a 24-bit screen of that size (1024x768 unless given), then openbox on it; returns once
#       the window manager runs, with DISPLAY exported. openbox runs with the system's settings
#       alone, never the user's.
#   stop_test_display
#       Ends both by pid. Safe to call more than once (e.g. from a trap).
#   end_pid PID
#       Ends a child process: TERM, KILL if it is still there after 5 s, and reaps it.

TEST_DISPLAY_DIR=""
TEST_DISPLAY_PIDS=()

_display_fail()
{
    echo "display: $*" >&2
    return 1
}

# Polls a command every 50 ms for up to 10 s while the process PID lives.
_display_wait()
{
    local pid=$1 tries=200
    shift
    until "$@" >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || return 1
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.05
    done
}

_display_named() { grep -q '^[0-9][0-9]*$' "$TEST_DISPLAY_DIR/display"; }

_display_has_wm() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

start_test_display()
{
    local size=${1:-1024x768}
    [ -z "$TEST_DISPLAY_DIR" ] || _display_fail "a display is running already: $DISPLAY" || return
    TEST_DISPLAY_DIR=$(mktemp -d "${TMPDIR:-/tmp}/stopwatch-display.XXXXXX")
    : >"$TEST_DISPLAY_DIR/display"
    # -noreset: the server resets when its last client leaves, xdpyinfo's probe below, and a client
    # that connects meanwhile (openbox, a moment later) cannot open the display: 7 of 176 starts of
    # 16 at once failed so, none of 128 with it.
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$TEST_DISPLAY_DIR/display" </dev/null \
        >"$TEST_DISPLAY_DIR/xvfb.log" 2>&1 &
    TEST_DISPLAY_PIDS+=($!)
    _display_wait "$!" _display_named \
        || _display_fail "Xvfb named no display: $(cat "$TEST_DISPLAY_DIR/xvfb.log")" || return
    DISPLAY=":$(head -n 1 "$TEST_DISPLAY_DIR/display")"
    export DISPLAY
    _display_wait "${TEST_DISPLAY_PIDS[0]}" xdpyinfo || _display_fail "no X server at $DISPLAY" || return
    # With a home of its own: the user's openbox settings (placement, decorations, keys) stay out.
    mkdir "$TEST_DISPLAY_DIR/home"
    HOME=$TEST_DISPLAY_DIR/home XDG_CONFIG_HOME=$TEST_DISPLAY_DIR/home/.config \
        XDG_CACHE_HOME=$TEST_DISPLAY_DIR/home/.cache XDG_DATA_HOME=$TEST_DISPLAY_DIR/home/.local/share \
        openbox --sm-disable </dev/null >"$TEST_DISPLAY_DIR/openbox.log" 2>&1 &
    TEST_DISPLAY_PIDS+=($!)
    _display_wait "$!" _display_has_wm \
        || _display_fail "openbox did not start: $(cat "$TEST_DISPLAY_DIR/openbox.log")" || return
}

end_pid()
{
    local pid=$1
    if kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}

stop_test_display()
{
    local i
    for ((i = ${#TEST_DISPLAY_PIDS[@]} - 1; i >= 0; i--)); do
        end_pid "${TEST_DISPLAY_PIDS[i]}"
    done
    TEST_DISPLAY_PIDS=()
    [ -z "$TEST_DISPLAY_DIR" ] || rm -rf -- "$TEST_DISPLAY_DIR"
    TEST_DISPLAY_DIR=""
}
