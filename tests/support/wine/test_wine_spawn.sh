#!/usr/bin/env bash
# wine_spawn (scripts/lib/wine.sh) records the Windows program's own process, in the caller's prefix,
# whichever bitness the program has and whether or not wine32 is installed; and when the pid it got
# is another program's (Debian's /usr/bin/wine with wine32 starts a 64-bit program through
# start.exe), it fails and says so.
#
#   test_wine_spawn.sh SOURCE_ROOT PROGRAM
set -euo pipefail
root=${1:?SOURCE_ROOT} program=${2:?PROGRAM}
# shellcheck source=../../../scripts/lib/wine.sh
. "$root/scripts/lib/wine.sh"
wine_attach
trap wine_stop EXIT
fail()
{
    echo "test_wine_spawn: $*" >&2
    exit 1
}

# Under a name of its own, so that nothing else in the prefix is taken for it.
copy=$WINE_RUN_DIR/spawned_$$.exe
cp -- "$program" "$copy"
wine_spawn "$WINE_RUN_DIR/spawned.log" "$copy" || fail "wine_spawn refused the program's own process"
name=$(cat "/proc/$WINE_SPAWNED_PID/comm")
[ "$name" = "$(basename "$copy" | cut -c 1-15)" ] || fail "the pid recorded is $name's, not the program's"
[ "$(wine_prefix_pids "$(basename "$copy" | cut -c 1-15)")" = "$WINE_SPAWNED_PID" ] ||
    fail "wine_prefix_pids does not find the spawned program alone"
kill -TERM "$WINE_SPAWNED_PID"

if [ "$(wine_pe_bits "$program")" = 64 ] && [ -x /usr/lib/wine/wine ]; then
    # The 32-bit loader, as Debian's /usr/bin/wine takes it, on a 64-bit program: start.exe.
    _wine_loader() { echo /usr/lib/wine/wine; }
    status=0
    wine_spawn "$WINE_RUN_DIR/trap.log" "$copy" 2>"$WINE_RUN_DIR/trap.err" || status=$?
    [ "$status" != 0 ] || fail "wine_spawn took start.exe's pid for the program's"
    grep -q "is start.exe, not $copy" "$WINE_RUN_DIR/trap.err" || fail "wine_spawn said: $(cat "$WINE_RUN_DIR/trap.err")"
    # The program start.exe started runs on; it goes with the prefix's other processes.
    for pid in $(wine_prefix_pids "$(basename "$copy" | cut -c 1-15)"); do
        kill -TERM "$pid"
    done
fi
echo "test_wine_spawn: passed"
