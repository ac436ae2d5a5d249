#!/usr/bin/env bash
# qtest_run.sh PROGRAM [ARGS...]: runs a QtTest program for ctest and gives its verdict by the exit
# code alone. A program that failed ends with its own status (or its own signal), whatever it
# printed; one that passed with a case skipped ends with 77, the tests' SKIP_RETURN_CODE. ctest's
# SKIP_REGULAR_EXPRESSION would not do: it wins over the exit code, so a test that both failed and
# skipped read "Skipped".
set -uo pipefail

# The output passes through line by line, so a test that times out still shows how far it got.
"$@" 2>&1 | awk '{ print; fflush() } /^SKIP   : / { skipped = 1 } END { exit skipped ? 1 : 0 }'
status=("${PIPESTATUS[@]}")
program=${status[0]} skipped=${status[1]}

if [ "$program" -gt 128 ] && [ "$program" -lt 160 ]; then
    # Died of a signal: die of the same one, so that ctest names it ("SegFault", "Subprocess aborted").
    ulimit -c 0
    trap - "$((program - 128))"
    kill -s "$((program - 128))" $$
fi
if [ "$program" -eq 77 ]; then
    echo "qtest_run: $1 ended with 77, which ctest would take for a skip" >&2
    exit 1
fi
[ "$program" -eq 0 ] || exit "$program"
case $skipped in
0) exit 0 ;;
1) exit 77 ;;
*)
    echo "qtest_run: the output of $1 could not be read" >&2
    exit 1
    ;;
esac
