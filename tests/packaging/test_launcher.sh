#!/usr/bin/env bash
# The package's launcher on its own, in the installed layout over a stand-in program (launcher_probe,
# which says which file ran, whose it is and in which folder): as real users, with accounts of the
# test's own (its own /etc/passwd and /etc/group, in a mount namespace that ends with it), whether it
# refuses the folders that another user may change, a group member's swap among them; twelve first
# starts at once; how it repairs or refuses a spoilt copy; what it says, and where, when it falls back.
# Then the launcher as the opener of Windows shortcuts.
# Usage: test_launcher.sh LAUNCHER SOURCE_DIR PROBE   (as root; exits 77 otherwise)
set -euo pipefail
launcher=$1 source=$2 probe=$3
name=precise-stopwatch

if [ "$(id -u)" -ne 0 ]; then
    echo "test_launcher: needs root, to run the launcher as other users"
    exit 77
fi
if [ -z "${LAUNCHER_TEST_NAMESPACE:-}" ]; then
    exec env LAUNCHER_TEST_NAMESPACE=1 unshare --mount --propagation private -- bash "$0" "$@"
fi

# shellcheck source=tests/packaging/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" launcher
# The users must reach the tree and their homes, and nothing else of the run's.
chmod 711 "$scratch"

# --- the accounts: the victim, another user, a group of the two, and each one's private group ---
readonly victim=61001 other=61002 team=61100
cp /etc/passwd "$scratch/passwd"
cp /etc/group "$scratch/group"
cat >>"$scratch/passwd" <<END
victim:x:$victim:$victim::$scratch/homes/victim:/bin/sh
other:x:$other:$other::$scratch/homes/other:/bin/sh
END
cat >>"$scratch/group" <<END
victim:x:$victim:
other:x:$other:
team:x:$team:victim,other
END
mount --bind "$scratch/passwd" /etc/passwd
mount --bind "$scratch/group" /etc/group
[ "$(id -Gn victim | tr ' ' '\n' | sort | tr '\n' ' ')" = "team victim " ] || fatal "the test's accounts are not seen: $(id victim)"

# --- the installed layout, the stand-in program in the installed one's place ---
tree=$scratch/tree
mkdir -p "$tree/usr/bin" "$tree/usr/share/$name" "$tree/usr/lib/$name"
install -m 755 "$launcher" "$tree/usr/bin/$name"
install -m 644 "$source/scripts/lib/embedded_dsn.sh" "$tree/usr/share/$name/embedded_dsn.sh"
install -m 755 "$probe" "$tree/usr/lib/$name/$name"
installed=$tree/usr/lib/$name/$name
chmod -R go-w "$tree"

# The system's drivers without its data sources, and stand-ins for the journal and the notifications,
# which note what they were given.
mkdir -p "$scratch/odbcsys" "$scratch/bin" "$scratch/told" "$scratch/cwd" "$scratch/open"
cp /etc/odbcinst.ini "$scratch/odbcsys/odbcinst.ini"
: >"$scratch/odbcsys/odbc.ini"
chmod 1777 "$scratch/told"
chmod 777 "$scratch/open"
for tool in logger notify-send; do
    printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/told/%s"\n' "$scratch" "$tool" >"$scratch/bin/$tool"
    chmod 755 "$scratch/bin/$tool"
done
# Each user may write the notes, which the test empties between cases.
for note in logger notify-send wine; do
    install -m 666 /dev/null "$scratch/told/$note"
done

# new_home USER NAME: a fresh home of USER's, printed.
new_home()
{
    local home=$scratch/homes/$2
    rm -rf -- "$home"
    mkdir -p "$home"
    chmod 700 "$home"
    chown "$1:$1" "$home"
    echo "$home"
}

# start USER HOME LOG [VAR=VALUE...]: the launcher as USER with only the environment given, in the
# background from a folder of its own; its pid in $started.
start()
{
    local user=$1 home=$2 log=$3
    shift 3
    (cd "$scratch/cwd" && exec setpriv --reuid="$user" --regid="$user" --init-groups -- env -i \
        PATH="$scratch/bin:/usr/bin:/bin" ${home:+HOME="$home"} ODBCINI="${home:-$scratch/cwd}/.odbc.ini" \
        ODBCSYSINI="$scratch/odbcsys" LC_ALL=C.UTF-8 "$@" "${via[@]}" "$tree/usr/bin/$name" "${args[@]}") >"$log" 2>&1 &
    started=$!
    pids+=("$started")
}
via=() args=()
# run USER HOME LOG [VAR=VALUE...]: the same, to its end.
run()
{
    start "$@"
    wait "$started" || fail "the launcher for $1 ended with code $?: $(cat "$3")"
}
# probed LOG KEY: what the probe said of KEY (ran, owner, in, as).
probed() { sed -n "s/^$2 //p" "$1"; }
# ran_copy WHAT LOG FOLDER: the run went to the user's copy in FOLDER, from FOLDER.
ran_copy()
{
    local what=$1 log=$2 folder=$3
    [ "$(probed "$log" ran)" = "$folder/$name" ] || { fail "$what: ran '$(probed "$log" ran)', not the copy: $(cat "$log")"; return; }
    [ "$(probed "$log" owner)" = "$victim" ] || fail "$what: ran a file of user $(probed "$log" owner)"
    [ "$(probed "$log" in)" = "$folder" ] || fail "$what: ran in $(probed "$log" in)"
    [ "$(probed "$log" as)" = "$folder/$name" ] || fail "$what: ran as $(probed "$log" as)"
    cmp -s "$folder/$name" "$installed" || fail "$what: the copy differs from the installed program"
}
# ran_installed WHAT LOG FROM REASON: the run fell back to the installed program, from the folder FROM,
# and the launcher's line on the copy gives a reason that matches the pattern REASON.
ran_installed()
{
    local what=$1 log=$2 from=$3 reason=$4
    [ "$(probed "$log" ran)" = "$installed" ] || { fail "$what: ran '$(probed "$log" ran)', not $installed: $(cat "$log")"; return; }
    [ "$(probed "$log" in)" = "$from" ] || fail "$what: ran in $(probed "$log" in), not $from"
    local said
    said=$(grep "^$name: cannot keep a copy" "$log" || true)
    # shellcheck disable=SC2053 # a pattern
    [[ $said == "$name: cannot keep a copy of the program"*" ("$reason"); running $installed instead, "*", so its log cannot be saved" ]] ||
        fail "$what: the launcher said: $(grep -v '^\(ran\|owner\|in\|as\) ' "$log")"
}

# --- folders that another user may change are refused; the user's own are used ---
# Each case's set-up runs as root with $home and $data (XDG_DATA_HOME) set; data, stopwatch and program
# are made 0700 by the user first, as a start leaves them.
share_with_team() { chgrp "$team" "$1" && chmod 770 "$1"; }
group_data_folder() { share_with_team "$data/stopwatch"; }
group_parent() { share_with_team "$data"; }
private_group() { chgrp "$victim" "$data/stopwatch" && chmod 770 "$data/stopwatch"; }
sticky_parent() { chmod 1777 "$data"; }
everyones_program_folder() { chmod 777 "$data/stopwatch/program"; }
others_program_folder()
{
    rm -rf -- "$data/stopwatch/program"
    mkdir -m 755 "$data/stopwatch/program"
    chown "$other:$other" "$data/stopwatch/program"
}
link_to_others_folder()
{
    mkdir -p -m 755 "$scratch/homes/other-share"
    chown "$other:$other" "$scratch/homes/other-share"
    rm -rf -- "$data/stopwatch/program"
    ln -s "$scratch/homes/other-share" "$data/stopwatch/program"
    chown -h "$victim:$victim" "$data/stopwatch/program"
}
link_to_own_folder()
{
    mkdir -m 700 "$home/elsewhere"
    chown "$victim:$victim" "$home/elsewhere"
    rm -rf -- "$data/stopwatch/program"
    ln -s "$home/elsewhere" "$data/stopwatch/program"
    chown -h "$victim:$victim" "$data/stopwatch/program"
}
while IFS='|' read -r case setup folder reason; do
    home=$(new_home "$victim" "folders-$case")
    data=$home/data
    setpriv --reuid="$victim" --regid="$victim" --clear-groups -- mkdir -m 700 -p "$data/stopwatch/program"
    $setup
    log=$scratch/folders-$case.log
    run "$victim" "$home" "$log" XDG_DATA_HOME="$data"
    folder=${folder/\~/$home}
    if [ -z "$reason" ]; then
        ran_copy "$case" "$log" "$folder"
    else
        ran_installed "$case" "$log" "$home" "${reason/\~/$home}"
    fi
done <<'CASES'
fresh|:|~/data/stopwatch/program|
a private group may write the data folder|private_group|~/data/stopwatch/program|
a link to a folder of the user's own|link_to_own_folder|~/elsewhere|
a sticky folder above the data folder|sticky_parent|~/data/stopwatch/program|
a group may write the data folder|group_data_folder||~/data/stopwatch may be written by the group team
a group may write the folder above|group_parent||~/data may be written by the group team
everyone may write the program folder|everyones_program_folder||~/data/stopwatch/program may be written by everyone
the program folder is another user's|others_program_folder||~/data/stopwatch/program belongs to other, not to you
a link to another user's folder|link_to_others_folder||~/data/stopwatch/program belongs to other, not to you
CASES
home=$(new_home "$victim" fresh-modes)
run "$victim" "$home" "$scratch/fresh-modes.log"
for folder in .local .local/share .local/share/stopwatch .local/share/stopwatch/program; do
    [ "$(stat -c '%U %a' "$home/$folder")" = "victim 700" ] || fail "a first start made ~/$folder $(stat -c '%U %a' "$home/$folder")"
done

# --- a group member swaps the program folder for one of their own, over and over ---
home=$(new_home "$victim" swapped)
data=$home/data
setpriv --reuid="$victim" --regid="$victim" --clear-groups -- mkdir -m 700 -p "$data/stopwatch/program"
# The other user may pass through the home to the folder the group may write.
chmod 711 "$home" "$data"
group_data_folder
mkdir -m 700 "$data/stopwatch/theirs"
install -m 755 "$probe" "$data/stopwatch/theirs/$name"
chown -R "$other:$other" "$data/stopwatch/theirs"
# shellcheck disable=SC2016 # the inner shell expands them
setpriv --reuid="$other" --regid="$other" --init-groups -- bash -c 'cd "$1" || exit 1
    while :; do mv -T program mine && mv -T theirs program && mv -T program theirs && mv -T mine program; done' \
    swap "$data/stopwatch" 2>/dev/null &
swapper=$!
pids+=("$swapper")
for try in 1 2 3 4 5 6 7 8; do
    log=$scratch/swapped-$try.log
    run "$victim" "$home" "$log" XDG_DATA_HOME="$data"
    [ "$(probed "$log" owner)" != "$other" ] || fail "start $try during the swaps ran the other user's program"
    # Which folder is refused first depends on the moment: the swapped one, or the one that allows it.
    ran_installed "start $try during the swaps" "$log" "$home" "$data/stopwatch*"
done
kill "$swapper"
wait "$swapper" 2>/dev/null || true

# --- what a menu user is told, and the journal: the same words as the terminal's line ---
home=$(new_home "$victim" told)
# A data source is there, so that the copy's line is the only one.
# unixODBC reads only a file of the user's own.
printf '[zuror8]\nDriver=SQLite3\nDatabase=%s/ranklist.db\n' "$home" >"$home/.odbc.ini"
chown "$victim:$victim" "$home/.odbc.ini"
: >"$scratch/told/logger"
: >"$scratch/told/notify-send"
run "$victim" "$home" "$scratch/told.log" XDG_DATA_HOME="$scratch/open"
said=$(sed -n "s/^$name: //p" "$scratch/told.log")
[[ $said == "cannot keep a copy of the program in $scratch/open/stopwatch/program ($scratch/open may be written by everyone);"* ]] ||
    fail "told: the launcher said: $said"
[ "$(cat "$scratch/told/logger")" = "-t $name -p user.warning -- $said" ] || fail "the journal got: $(cat "$scratch/told/logger")"
notified() { [ -s "$scratch/told/notify-send" ]; }
wait_for 10 notified || fail "no desktop notification"
[ "$(cat "$scratch/told/notify-send")" = "--app-name=$name --icon=$name -- Precise Stopwatch $said" ] ||
    fail "the notification was: $(cat "$scratch/told/notify-send")"

# --- the data folder's path: a control character is refused, nothing is written ---
home=$(new_home "$victim" control)
run "$victim" "$home" "$scratch/control.log" XDG_DATA_HOME="$home/data"$'\n'"Driver=/tmp/other.so"
ran_installed "a newline in XDG_DATA_HOME" "$scratch/control.log" "$home" "the data folder's path (*) holds a control character"
grep -Fq "(the data folder's path (\$'$home/data\nDriver=/tmp/other.so') holds a control character)" "$scratch/control.log" ||
    fail "a newline in XDG_DATA_HOME: the path is not shown escaped: $(cat "$scratch/control.log")"
grep -q "cannot set up the data source zuror8 (the data folder's path" "$scratch/control.log" ||
    fail "a newline in XDG_DATA_HOME: the data source's refusal is not told: $(cat "$scratch/control.log")"
# unixODBC's look-up leaves an empty file.
[ ! -s "$home/.odbc.ini" ] || fail "a newline in XDG_DATA_HOME: ~/.odbc.ini was written: $(cat "$home/.odbc.ini")"
[ -z "$(ls -A "$home" | grep -vx .odbc.ini)" ] || fail "a newline in XDG_DATA_HOME: the home holds $(ls -A "$home")"

# --- no home to fall back to: the run is in the current folder, and the line says so ---
while IFS='|' read -r case setting said; do
    log=$scratch/home-$case.log
    run "$victim" "" "$log" ${setting:+"$setting"}
    ran_installed "HOME $case" "$log" "$scratch/cwd" "$said"
    grep -Fq "running $installed instead, in the current folder $scratch/cwd (HOME is ${case/unset/not set})," "$log" ||
        fail "HOME $case: the line does not say where the program runs: $(cat "$log")"
done <<'CASES'
unset||HOME is not set
relative|HOME=home|HOME (home) is not an absolute path
CASES

# --- first starts at once: one data source, one database, every start on the copy ---
mkfifo -m 644 "$scratch/barrier"
# The kernel function a FIFO's open sleeps in.
at_barrier() { case $(cat "/proc/$1/wchan") in wait_for_partner | fifo_open) ;; *) return 1 ;; esac; }
# shellcheck disable=SC2016 # the inner shell expands them
barrier=(bash -c 'exec 3<"$0" && exec 3<&- && exec "$@"' "$scratch/barrier")
for count in 2 12; do
    home=$(new_home "$victim" "together-$count")
    via=("${barrier[@]}")
    starts=()
    for i in $(seq "$count"); do
        start "$victim" "$home" "$scratch/together-$count-$i.log"
        starts+=("$started")
    done
    via=()
    for pid in "${starts[@]}"; do
        wait_for 20 at_barrier "$pid" || fatal "$count starts: start $pid did not reach the barrier"
    done
    exec 4>"$scratch/barrier"
    exec 4>&-
    for i in $(seq "$count"); do
        wait "${starts[i - 1]}" || fail "$count starts: start $i ended with code $?"
        ran_copy "$count starts at once, start $i" "$scratch/together-$count-$i.log" "$home/.local/share/stopwatch/program"
        ! grep -q "$name:" "$scratch/together-$count-$i.log" || fail "$count starts: start $i said: $(cat "$scratch/together-$count-$i.log")"
    done
    [ "$(grep -c '^\[zuror8\]$' "$home/.odbc.ini")" -eq 1 ] || fail "$count starts at once: ~/.odbc.ini holds $(grep -c '^\[zuror8\]$' "$home/.odbc.ini") sections [zuror8]"
    [ "$(ls "$home/.local/share/stopwatch")" = "$(printf 'program\nranklist.db')" ] ||
        fail "$count starts at once: the data folder holds $(ls -A "$home/.local/share/stopwatch")"
    [ "$(sqlite3 -batch -init /dev/null "$home/.local/share/stopwatch/ranklist.db" "select count(*) from sqlite_master where name='ranklist';")" = 1 ] ||
        fail "$count starts at once: no ranklist table"
done

# --- a spoilt copy: repaired, or refused with the reason ---
home=$(new_home "$victim" spoilt)
own=$home/.local/share/stopwatch/program
run "$victim" "$home" "$scratch/spoilt-first.log"
ran_copy "the first start" "$scratch/spoilt-first.log" "$own"
folder_in_its_place() { rm -f "$own/$name" && mkdir "$own/$name" && touch "$own/$name/kept" && chown -R "$victim:$victim" "$own/$name"; }
folder_removed() { rm -rf -- "${own:?}/$name"; }
half_written_temp() { head -c 1000 "$installed" >"$own/.$name.Zx81Qa" && chown "$victim:$victim" "$own/.$name.Zx81Qa"; }
# The size and the time stay the installed one's, the first bytes are lost.
other_bytes()
{
    printf '\0\0\0\0' | dd of="$own/$name" bs=1 conv=notrunc status=none
    touch -r "$installed" "$own/$name"
}
while IFS='|' read -r case spoil reason; do
    $spoil
    log=$scratch/spoilt-$case.log
    run "$victim" "$home" "$log"
    if [ -n "$reason" ]; then
        ran_installed "$case" "$log" "$home" "${reason/@copy@/$own/$name}"
    else
        ran_copy "$case" "$log" "$own"
    fi
    others=$(cd "$own" && find . -mindepth 1 ! -path "./$name" ! -path "./$name/kept")
    [ -z "$others" ] || fail "$case: the program folder holds ${others//$'\n'/ }"
done <<'CASES'
a folder in the copy's place|folder_in_its_place|@copy@ is a folder; remove it
the same again|:|@copy@ is a folder; remove it
the folder removed|folder_removed|
a half-written temp copy|half_written_temp|
other bytes of the same size and time|other_bytes|
CASES

# --- the opener of Windows shortcuts: wine is asked to start a shell link, by its full path ---
# A stand-in wine notes what it was asked in which folder; the shortcut is named as xdg-open names it,
# relative to the current folder.
python3 "$source/tests/support/make_shortcut.py" "$scratch/cwd/泡泡.lnk" 'C:\Games\bs5_.exe'
printf 'not a shortcut\r\n' >"$scratch/cwd/text.lnk"
mkdir -p "$scratch/wine" "$scratch/tools"
printf '#!/bin/sh\nprintf "%%s|%%s\\n" "$PWD" "$*" >>"%s/told/wine"\n' "$scratch" >"$scratch/wine/wine"
chmod 755 "$scratch/wine/wine"
# What the opener needs, without wine.
for tool in dirname readlink od tr realpath timeout; do
    ln -s "$(command -v "$tool")" "$scratch/tools/$tool"
done
home=$(new_home "$victim" shortcuts)
while IFS='|' read -r case link path want_status said; do
    : >"$scratch/told/wine"
    : >"$scratch/told/logger"
    args=(--open-shortcut "$link")
    log=$scratch/shortcut-$case.log
    start "$victim" "$home" "$log" PATH="$scratch/bin:${path//@/$scratch}"
    args=()
    status=0
    wait "$started" || status=$?
    if [ -z "$said" ]; then
        [ "$status" -eq 0 ] || fail "shortcut, $case: status $status: $(cat "$log")"
        [ "$(cat "$scratch/told/wine")" = "$scratch/cwd|start /unix $scratch/cwd/$link" ] || fail "shortcut, $case: wine was asked: $(cat "$scratch/told/wine")"
        [ ! -s "$log" ] || fail "shortcut, $case: said $(cat "$log")"
    else
        [ "$status" -ne 0 ] || fail "shortcut, $case: status 0"
        [ ! -s "$scratch/told/wine" ] || fail "shortcut, $case: wine was asked: $(cat "$scratch/told/wine")"
        [ "$(cat "$log")" = "$name: ${said//@/$link}" ] || fail "shortcut, $case: said $(cat "$log")"
        grep -Fq -- "${said//@/$link}" "$scratch/told/logger" || fail "shortcut, $case: the journal got $(cat "$scratch/told/logger")"
    fi
done <<'CASES'
a shell link|泡泡.lnk|@/wine:@/tools||
another file named .lnk|text.lnk|@/wine:@/tools|1|cannot start @: it is no Windows shortcut
no such file|none.lnk|@/wine:@/tools|1|cannot start @: it is no Windows shortcut
no wine|泡泡.lnk|@/tools|1|cannot start @: Windows shortcuts are started with wine, which is not installed (the package wine)
CASES

[ "$failures" -eq 0 ] || fatal "$failures checks of the launcher failed"
echo "launcher: all checks passed"
