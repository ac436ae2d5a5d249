#!/usr/bin/env bash
# Runs a Windows test program under wine at 192 dpi, in a prefix made for the run and removed after it
# (scripts/lib/wine.sh). Its output is shown, its exit code returned.
#
#   run_hidpi.sh SOURCE_ROOT KEEPWARM_EXE TEST_EXE [ARG...]
set -euo pipefail
root=${1:?SOURCE_ROOT} keepwarm=${2:?KEEPWARM_EXE}
shift 2
# shellcheck source=../../../scripts/lib/wine.sh
. "$root/scripts/lib/wine.sh"
trap wine_stop EXIT
wine_start "$keepwarm" --hidpi
# Under the locale ctest gives every test, as the 96 dpi run has it.
status=0
loader=$(_wine_loader)
WINELOADER=$loader "$loader" "$@" </dev/null >"$WINE_RUN_DIR/test.log" 2>&1 || status=$?
cat "$WINE_RUN_DIR/test.log"
exit "$status"
