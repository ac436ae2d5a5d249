#!/usr/bin/env bash
# The program as the window system meets it, watched from outside: without any display it ends at
# once with exit code 1 and says why on standard error; on an X server and window manager of the
# test's own its login dialog and its main window carry the project's 32 x 32 picture in
# _NET_WM_ICON, pixel for pixel, and closing the window ends it with exit code 0.
#
# usage: display_and_icon.sh ROOT PROGRAM
set -euo pipefail
root=$1 program=$2
picture=$root/packaging/precise-stopwatch-32.png
# shellcheck source=../../scripts/lib/display.sh
. "$root/scripts/lib/display.sh"
# shellcheck source=../../scripts/lib/embedded_dsn.sh
. "$root/scripts/lib/embedded_dsn.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/display-and-icon.XXXXXX")
pid=""
finish()
{
    [ -z "$pid" ] || end_pid "$pid"
    stop_test_display
    rm -rf -- "$scratch"
}
trap finish EXIT
fail()
{
    echo "display_and_icon: $*" >&2
    exit 1
}

# Polls a command every 50 ms for up to SECONDS; prints its output once it succeeds.
wait_for()
{
    local tries=$(($1 * 20)) out
    shift
    until out=$("$@" 2>/dev/null) && [ -n "$out" ]; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.05
    done
    echo "$out"
}

# --- Without a display: no window system to ask for, exit code 1 and the reason. ---
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" </dev/null >"$scratch/out" 2>"$scratch/err" || rc=$?
[ "$rc" -eq 1 ] || fail "without a display the exit code is $rc, not 1"
expected="$(basename "$program"): cannot open the window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"
[ "$(cat "$scratch/err")" = "$expected" ] || fail "without a display it said '$(cat "$scratch/err")'"
[ ! -s "$scratch/out" ] || fail "without a display it wrote to standard output: $(cat "$scratch/out")"

# --- On an X server: the icon of each window. ---
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_HOME=$scratch/home/.local/share
export ODBCINI=$scratch/odbc.ini XDG_RUNTIME_DIR=$scratch/runtime LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
: >"$ODBCINI"
prepare_embedded_data_source
start_test_display 1024x768

# The picture as _NET_WM_ICON holds it: width, height, then one ARGB number a pixel, row by row.
expected_icon=$(convert "$picture" -depth 8 rgba:- | od -An -v -tu1 | awk '
    { for (i = 1; i <= NF; i++) byte[n++] = $i }
    END {
        printf "32, 32"
        for (i = 0; i < n; i += 4)
            printf ", %d", byte[i + 3] * 16777216 + byte[i] * 65536 + byte[i + 1] * 256 + byte[i + 2]
    }')
[ "$(awk -F', ' '{ print NF }' <<<"$expected_icon")" -eq 1026 ] || fail "$picture is not 32 x 32"

icon_of() { xprop -id "$1" -f _NET_WM_ICON 32c '=$0+\n' _NET_WM_ICON | sed 's/^_NET_WM_ICON(CARDINAL)=//'; }
check_icon()
{
    local shown
    shown=$(icon_of "$1") || fail "the $2 has no _NET_WM_ICON"
    [ "$shown" = "$expected_icon" ] || fail "the $2's _NET_WM_ICON is not $picture: ${shown:0:120}..."
}
visible_titled() { xdotool search --onlyvisible --name "^$1\$" | head -n 1; }

"$program" </dev/null >"$scratch/program.log" 2>&1 &
pid=$!
login=$(wait_for 20 visible_titled "Database Login") || fail "no login dialog"
check_icon "$login" "login dialog"
xdotool windowactivate --sync "$login" key Return
main=$(wait_for 20 visible_titled Form1) || fail "no main window after OK: $(cat "$scratch/program.log")"
check_icon "$main" "main window"
xdotool windowactivate --sync "$main" key alt+F4
rc=0
wait "$pid" || rc=$?
pid=""
[ "$rc" -eq 0 ] || fail "closing the window ended the program with exit code $rc"
echo "display_and_icon: exit code 1 without a display; the icon on both windows; exit code 0 after the close"
