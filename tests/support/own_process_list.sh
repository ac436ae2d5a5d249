#!/bin/sh
# own_process_list.sh PROGRAM [ARGS...]: runs a test in a process namespace of its own, with a /proc
# of its own, so that it sees its own processes alone. The companion check looks at every process of
# the machine, so a bs5_.exe of another suite (an end-to-end session starts one) would change what a
# test beside it finds.
#
# As root unshare makes the namespaces directly; any other account gets them inside a user namespace
# that maps only its own uid and gid, so the test still runs as that user. Where the system allows
# neither, the test is skipped (exit 77, which ctest reports and scripts/test fails on), with the
# reason on stderr.
#
# The first process inside is a shell that waits for the test: as the namespace's init it reaps the
# orphans the test leaves (the openers it starts detached). Ending unshare, as ctest's timeout does,
# ends everything inside.
set -u
namespaces="--pid --fork --kill-child --mount-proc"
[ "$(id -u)" = 0 ] || namespaces="--user --map-current-user $namespaces"
# shellcheck disable=SC2086 # the options are words
if ! why=$(unshare $namespaces true 2>&1); then
    echo "SKIP: no process namespace of the test's own for $(id -un): ${why:-unshare failed}." \
        "Run as root, or allow unprivileged user namespaces." >&2
    exit 77
fi
# shellcheck disable=SC2086
exec unshare $namespaces -- sh -c '"$@"; exit $?' sh "$@"
