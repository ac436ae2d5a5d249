# shellcheck shell=bash
# What the package's tests share: a scratch folder that goes with the test, with the processes listed
# in pids; fail (counted in failures) and fatal; wait_for.
# Source it with the scratch folder's name: . common.sh NAME

scratch=$(mktemp -d "${TMPDIR:-/tmp}/stopwatch-$1.XXXXXX")
chmod 700 "$scratch"
pids=()
cleanup()
{
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf -- "$scratch"
}
trap cleanup EXIT

failures=0
fail()
{
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
fatal()
{
    echo "FAIL: $*" >&2
    exit 1
}
# wait_for SECONDS COMMAND...: true as soon as COMMAND succeeds.
wait_for()
{
    local tries=$(($1 * 10))
    shift
    while ((tries-- > 0)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}
