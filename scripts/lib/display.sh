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

# Our Xvfb is alive and is the one listening on both of the display's sockets (abstract and file):
# two servers starting at once can name the same number with -displayfd, which takes no lock file,
# and the display then answers with the other one.
_display_ours()
{
    local pid=$1 number=$2 inode seen=0
    kill -0 "$pid" 2>/dev/null || return 1
    while read -r inode; do
        [ -e "/proc/$pid/fd" ] && ls -l "/proc/$pid/fd" 2>/dev/null | grep -qF "socket:[$inode]" || return 1
        seen=$((seen + 1))
    done < <(awk -v a="@/tmp/.X11-unix/X$number" -v f="/tmp/.X11-unix/X$number" '$4 == "00010000" && ($8 == a || $8 == f) { print $7 }' /proc/net/unix)
    [ "$seen" -eq 2 ]
}

start_test_display()
{
    local size=${1:-1024x768}
    [ -z "$TEST_DISPLAY_DIR" ] || _display_fail "a display is running already: $DISPLAY" || return
    TEST_DISPLAY_DIR=$(mktemp -d "${TMPDIR:-/tmp}/stopwatch-display.XXXXXX")
    local attempt xvfb number
    for attempt in 1 2 3; do
        : >"$TEST_DISPLAY_DIR/display"
        Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$TEST_DISPLAY_DIR/display" </dev/null \
            >"$TEST_DISPLAY_DIR/xvfb.log" 2>&1 &
        xvfb=$!
        if _display_wait "$xvfb" _display_named; then
            number=$(head -n 1 "$TEST_DISPLAY_DIR/display")
            if DISPLAY=":$number" _display_wait "$xvfb" xdpyinfo && _display_ours "$xvfb" "$number"; then
                break
            fi
        fi
        end_pid "$xvfb"
        xvfb=""
    done
    [ -n "$xvfb" ] || _display_fail "Xvfb got no display of its own: $(cat "$TEST_DISPLAY_DIR/xvfb.log")" || return
    TEST_DISPLAY_PIDS+=("$xvfb")
    DISPLAY=":$number"
    export DISPLAY
    # With a home of its own: the user's openbox settings (placement, decorations, keys) stay out.
    mkdir "$TEST_DISPLAY_DIR/home"
    HOME=$TEST_DISPLAY_DIR/home XDG_CONFIG_HOME=$TEST_DISPLAY_DIR/home/.config \
        XDG_CACHE_HOME=$TEST_DISPLAY_DIR/home/.cache XDG_DATA_HOME=$TEST_DISPLAY_DIR/home/.local/share \
        openbox --sm-disable </dev/null >"$TEST_DISPLAY_DIR/openbox.log" 2>&1 &
    TEST_DISPLAY_PIDS+=($!)
    _display_wait "$!" _display_has_wm \
        || _display_fail "openbox did not start: $(cat "$TEST_DISPLAY_DIR/openbox.log")" || return
    _display_ours "$xvfb" "$number" || _display_fail "the X server of $DISPLAY is not ours any more" || return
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
