#!/bin/sh
# memcheck.sh SOURCE_ROOT VERDICT PROGRAM: runs PROGRAM under valgrind memcheck and passes when it
# ends with 0 and the verdict finds no error of ours in the report.
set -u
root=$1 verdict=$2
shift 2
suppressions=""
for file in "$root"/tests/valgrind/*.supp; do
    suppressions="$suppressions --suppressions=$file"
done
report=$(mktemp "${TMPDIR:-/tmp}/memcheck.XXXXXX.xml") || exit 2
trap 'rm -f -- "$report"' EXIT
# shellcheck disable=SC2086 # one option per suppression file (the checkout has no blanks)
# keep-debuginfo: drivers are unloaded before the end, their frames must still have names.
valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
    --keep-debuginfo=yes --num-callers=40 --child-silent-after-fork=yes \
    $suppressions \
    --xml=yes --xml-file="$report" "$@"
status=$?
"$verdict" "$report" "$root" || exit 1
if [ "$status" -ne 0 ]; then
    echo "memcheck: $1 ended with $status" >&2
    exit 1
fi
