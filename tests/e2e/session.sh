#!/usr/bin/env bash
# Drives the built program as a user would: its own X server and window manager, a copy of the
# binary under another name, clicks at the controls' places, and only what can be seen from outside
# (window titles and states, pixels, the log's bytes, the table's rows, the shell's requests, the
# exit code).
#
#   session.sh PROGRAM OUTPUT_DIR CASE
#     CASE sqlite       a whole session over the embedded SQLite data source
#     CASE mariadb      the same session over the test MariaDB (STOPWATCH_TEST_MARIADB_*)
#     CASE unreachable  a start with no data source at all
#
# Exit 0 when every check holds, 1 on the first that fails (a screenshot lands in OUTPUT_DIR),
# 77 when the case cannot run here.
set -euo pipefail

program=${1:?program}
out=${2:?output folder}
case=${3:?case}
readonly skip=77

# Button centres in client coordinates: left + 37, top + 12 of each 75 x 25 button.
readonly B1=(45 30) BTNRUN=(126 30) B2=(207 30) B3=(45 61) B4=(126 61) B5=(45 92) B6=(126 92)
# The reading's area, and the first data row's cell of the grid's first column.
readonly L1_AREA=200x40+16+128 GRID_ROW_AREA=50x10+282+34
readonly PAUSED_TITLE="高精度秒表 -- 暂停" RUNNING_TITLE="高精度秒表"
readonly LOG_PREFIX="本次纪录耗时共："

mkdir -p "$out"
rm -f -- "$out/$case"-*
work=$(mktemp -d "${TMPDIR:-/tmp}/stopwatch-e2e.XXXXXX")
chmod 700 "$work"
step=start
xvfb_pid="" openbox_pid="" app_pid="" companion_pid=""
# Set by timed_click: before and after the run (r), pause (p), continue (c) and end (e) clicks.
t_r0=0 t_r1=0 t_p0=0 t_p1=0 t_c0=0 t_c1=0 t_e0=0 t_e1=0

stop_pid()
{
    local pid=$1
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup()
{
    stop_pid "$app_pid"
    stop_pid "$companion_pid"
    stop_pid "$openbox_pid"
    stop_pid "$xvfb_pid"
    rm -rf -- "$work"
}
trap cleanup EXIT

now_us() { echo "${EPOCHREALTIME/./}"; }

fail()
{
    echo "e2e $case: FAILED at step '$step': $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        import -window root "$out/$case-$step.png" 2>/dev/null \
            && echo "e2e $case: screenshot $out/$case-$step.png" >&2
        echo "visible windows:" >&2
        windows >&2 || true
    fi
    if [ -s "$work/program.log" ]; then
        echo "program output:" >&2
        cat "$work/program.log" >&2
    fi
    exit 1
}

# Polls a command every 50 ms until it succeeds or the seconds run out.
wait_until()
{
    local seconds=$1 what=$2
    shift 2
    local limit=$(($(now_us) + seconds * 1000000))
    until "$@" >/dev/null; do
        [ "$(now_us)" -lt "$limit" ] || fail "timed out after ${seconds}s waiting for $what"
        sleep 0.05
    done
}

# --- The world as seen from outside ------------------------------------------------------------

# "id<TAB>title" of every visible window of the program (its WM_CLASS is the Title).
windows()
{
    local id
    for id in $(xdotool search --onlyvisible --classname '^Mywatch$' 2>/dev/null); do
        printf '%s\t%s\n' "$id" "$(title_of "$id")"
    done
}

title_of()
{
    xprop -id "$1" -notype _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p'
}

# The one visible window with this title; fails when there are several.
window_titled()
{
    local found
    found=$(windows | awk -F '\t' -v t="$1" '$2 == t { print $1 }')
    [ -n "$found" ] || return 1
    [ "$(echo "$found" | wc -l)" -eq 1 ] || fail "several windows titled '$1'"
    echo "$found"
}

window_count() { windows | wc -l; }

is_above() { xprop -id "$1" -notype _NET_WM_STATE 2>/dev/null | grep -q '_NET_WM_STATE_ABOVE'; }

client_size() { xwininfo -id "$1" | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w "x" h }'; }

# Counts of pure-blue and pure-red pixels (anti-aliased edges left out) in an area of a window.
colours_in()
{
    import -window "$1" png:- 2>/dev/null | convert png:- -crop "$2" +repage -depth 8 -format %c histogram:info:- \
        | awk '{
            n = $1 + 0; sub(/^[^(]*\(/, ""); sub(/\).*/, ""); split($0, c, ",")
            if (c[3] >= 200 && c[1] <= 60 && c[2] <= 60) blue += n
            if (c[1] >= 200 && c[2] <= 60 && c[3] <= 60) red += n
        } END { print blue + 0, red + 0 }'
}

# The reading's look: blue (counting), red (ended) or none (empty).
reading_look()
{
    local blue red
    read -r blue red < <(colours_in "$main" "$L1_AREA")
    if [ "$blue" -ge 100 ] && [ "$red" -eq 0 ]; then
        echo blue
    elif [ "$red" -ge 100 ] && [ "$blue" -eq 0 ]; then
        echo red
    elif [ "$red" -eq 0 ] && [ "$blue" -eq 0 ]; then
        echo none
    else
        echo "mixed($blue,$red)"
    fi
}

look_is() { [ "$(reading_look)" = "$1" ]; }

# The reading keeps one look over at least 1.2 s, longer than a blink's on and off together.
steady_look()
{
    local look=$1 until=$(($(now_us) + 1200000)) seen
    while [ "$(now_us)" -lt "$until" ]; do
        seen=$(reading_look)
        [ "$seen" = "$look" ] || fail "the reading looked $seen where it should stay $look"
    done
}

# Text in the grid's first data row: dark pixels where an empty grid shows only its background.
grid_shows_rows()
{
    local dark
    dark=$(import -window "$main" png:- 2>/dev/null | convert png:- -crop "$GRID_ROW_AREA" +repage -colorspace gray \
        -depth 8 -format %c histogram:info:- | awk '{ n = $1 + 0; sub(/^[^(]*\(/, ""); if ($0 + 0 < 128) d += n } END { print d + 0 }')
    [ "$dark" -gt 0 ]
}

grid_is_empty() { ! grid_shows_rows; }

box_has_red() { [ "$(colours_in "$1" 2000x2000+0+0 | cut -d' ' -f2)" -gt 0 ]; }

title_is() { [ "$(title_of "$1")" = "$2" ]; }

# The window manager's stacking, bottom to top: a box under the topmost window could not be seen.
stacked_above_main()
{
    xprop -root _NET_CLIENT_LIST_STACKING | tr -d ',' | awk -v box="$(printf '0x%x' "$1")" -v main="$(printf '0x%x' "$main")" \
        '{ for (i = 1; i <= NF; i++) { if ($i == main) m = i; if ($i == box) b = i } } END { exit !(m && b > m) }'
}

click() { xdotool mousemove --window "$main" "$1" "$2" click 1; }

# Clicks and waits for the effect: t_NAME0 and t_NAME1 bracket the moment the click was handled.
timed_click()
{
    local name=$1 x=$2 y=$3 what=$4
    shift 4
    printf -v "t_${name}0" %s "$(now_us)"
    click "$x" "$y"
    wait_until 5 "$what" "$@"
    printf -v "t_${name}1" %s "$(now_us)"
}

activate()
{
    local id=$1
    wait_until 5 "window $id to take the focus" \
        sh -c "xdotool windowactivate --sync $id >/dev/null 2>&1; [ \"\$(xdotool getactivewindow)\" = $id ]"
}

gone() { ! xdotool search --onlyvisible --classname '^Mywatch$' 2>/dev/null | grep -qx "$1"; }

# Answers a modal box or dialog with Enter and waits until it is gone.
answer()
{
    activate "$1"
    xdotool key Return
    wait_until 5 "window $1 to close" gone "$1"
}

opened_count() { grep -c -F -x -- "$cwd	1	$1" "$opened" 2>/dev/null || true; }

opened_reaches() { [ "$(opened_count "$1")" -ge "$2" ]; }

seconds_of() { awk -F: '{ print ($1 * 3600) + ($2 * 60) + $3 }' <<<"$1"; }

# Fails unless the reading's seconds lie between the floors of two microsecond spans.
check_reading()
{
    local what=$1 reading=$2 low_us=$3 high_us=$4
    [[ $reading =~ ^[0-9]{2}:[0-9]{2}:[0-9]{2}$ ]] || fail "$what '$reading' is no reading"
    local seconds low=$(((low_us - 50000) / 1000000)) high=$(((high_us + 50000) / 1000000))
    seconds=$(seconds_of "$reading")
    if [ "$seconds" -lt "$low" ] || [ "$seconds" -gt "$high" ]; then
        fail "$what $reading is outside ${low}s..${high}s of counted time"
    fi
}

# --- The table ---------------------------------------------------------------------------------

sql()
{
    case $case in
    mariadb)
        MYSQL_PWD=$STOPWATCH_TEST_MARIADB_PASSWORD mariadb --no-defaults --socket="$STOPWATCH_TEST_MARIADB_SOCKET" \
            -u"$STOPWATCH_TEST_MARIADB_USER" -N -B "$STOPWATCH_TEST_MARIADB_DATABASE" -e "$1"
        ;;
    *) sqlite3 -batch -init /dev/null "$db" "$1" ;;
    esac
}

new_rows() { sql "select real_time from ranklist where id > $first_id order by id;"; }

new_row_count_is() { [ "$(new_rows | wc -l)" -eq "$1" ]; }

# --- The X server and the program --------------------------------------------------------------

start_display()
{
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    wait_until 10 "Xvfb to name its display" grep -q '^[0-9][0-9]*$' "$work/display"
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
    wait_until 10 "the X server" sh -c 'xdpyinfo >/dev/null 2>&1'
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    openbox_pid=$!
    wait_until 10 "openbox" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'
}

start_program()
{
    : >"$work/program.log"
    # In a process namespace of its own, so the companion check sees this session's processes
    # alone and not those of tests running beside it. Ending unshare ends everything inside.
    (cd "$cwd" && exec env -u QT_QPA_PLATFORM PATH="$work/bin:$PATH" HOME="$work/home" \
        XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" ODBCINI="$work/odbc.ini" \
        LC_ALL=C.UTF-8 unshare --pid --fork --kill-child --mount-proc -- \
        sh -c '"$@" & wait $!' sh "$work/prog/MYWATCH.bin" </dev/null >"$work/program.log" 2>&1) &
    app_pid=$!
}

child_of() { pgrep -P "$1" | head -n 1; }

# Starts a process named bs5_.exe inside the program's namespace.
start_companion()
{
    cp /bin/sleep "$work/companion/bs5_.exe"
    nsenter --target "$(child_of "$app_pid")" --pid --mount -- "$work/companion/bs5_.exe" 600 &
    companion_pid=$!
    wait_until 5 "the companion" companion_runs
}

companion_runs() { [ "$(cat "/proc/$(child_of "$companion_pid")/comm" 2>/dev/null)" = bs5_.exe ]; }

stop_companion()
{
    local companion
    companion=$(child_of "$companion_pid")
    [ -n "$companion" ] && kill -TERM "$companion"
    wait "$companion_pid" || true
    companion_pid=""
}

program_ended() { ! kill -0 "$app_pid" 2>/dev/null; }

close_and_expect_exit_0()
{
    step=close
    # Through the window manager, as a user closes it; the focus makes the keys reach it.
    activate "$main"
    xdotool key alt+F4
    # The window goes and the process ends within milliseconds: one that lingers on after its
    # window (a thread, a driver, the toolkit's teardown) fails here.
    wait_until 1 "the program to end" program_ended
    local rc=0
    wait "$app_pid" || rc=$?
    app_pid=""
    [ "$rc" -eq 0 ] || fail "exit code $rc"
    [ "$(window_count)" -eq 0 ] || fail "windows are left after the end"
}

# The main window after the start's dialogs: 343 x 188 inside the frame, titled Form1, and no other
# window of the program left open.
expect_main_window()
{
    wait_until 20 "the main window" window_titled Form1
    main=$(window_titled Form1)
    [ "$(client_size "$main")" = 343x188 ] || fail "client size $(client_size "$main")"
    [ "$(window_count)" -eq 1 ] || fail "other windows are open beside the main window"
}

for tool in Xvfb openbox xdotool xprop xwininfo xdpyinfo import convert; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
mkdir -p "$work/prog" "$work/cwd" "$work/bin" "$work/home/.config/stopwatch" "$work/runtime" "$work/companion"
chmod 700 "$work/runtime"
cp -- "$program" "$work/prog/MYWATCH.bin"
cwd=$work/cwd
log=$work/prog/记录.txt
opened=$work/opened
: >"$opened"
# The shell's open: notes the folder it was asked from and its arguments.
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\t%s\t%s\n' "\$PWD" "\$#" "\$*" >>'$opened'
EOF
chmod 755 "$work/bin/xdg-open"

# --- A start with no reachable data source -----------------------------------------------------

if [ "$case" = unreachable ]; then
    : >"$work/odbc.ini"
    start_display
    start_program
    # Three connection attempts, each with its login dialog and then its error box.
    for attempt in 1 2 3; do
        step=login-$attempt
        wait_until 20 "login dialog $attempt" window_titled "Database Login"
        [ "$(window_count)" -eq 1 ] || fail "the login dialog is not alone"
        answer "$(window_titled "Database Login")"
        step=error-$attempt
        wait_until 20 "error box $attempt" window_titled Mywatch
        box=$(window_titled Mywatch)
        [ "$(window_count)" -eq 1 ] || fail "the error box is not alone"
        # The error icon is red; a plain message box has none.
        wait_until 5 "the error box's red icon" box_has_red "$box"
        answer "$box"
    done
    step=window
    expect_main_window
    title_is "$main" Form1 || fail "title '$(title_of "$main")'"
    if is_above "$main"; then
        fail "the window stays on top although the start's open steps failed"
    fi
    close_and_expect_exit_0
    echo "e2e $case: passed"
    exit 0
fi

# --- A whole session ---------------------------------------------------------------------------

case $case in
sqlite)
    db=$work/ranklist.db
    sqlite3 -batch -init /dev/null "$db" "create table ranklist(id INTEGER PRIMARY KEY AUTOINCREMENT,
        time TEXT DEFAULT (datetime('now','localtime')), real_time TEXT);"
    printf '[zuror8]\nDriver=SQLite3\nDatabase=%s\nTimeout=2000\n' "$db" >"$work/odbc.ini"
    ;;
mariadb)
    for name in ODBCINI DSN USER PASSWORD DATABASE SOCKET; do
        var=STOPWATCH_TEST_MARIADB_$name
        if [ -z "${!var:-}" ]; then
            echo "e2e $case: skipped, $var is not set (scripts/test starts the test MariaDB)"
            exit $skip
        fi
    done
    cp -- "$STOPWATCH_TEST_MARIADB_ODBCINI" "$work/odbc.ini"
    # The test password is longer than the login dialog takes: it comes with the setting, readable
    # by its owner alone, and the dialog's password stays empty.
    (umask 077 && printf '[database]\nConnectionString="Provider=MSDASQL.1;Password=%s;Persist Security Info=True;User ID=%s;Data Source=%s"\n' \
        "$STOPWATCH_TEST_MARIADB_PASSWORD" "$STOPWATCH_TEST_MARIADB_USER" "$STOPWATCH_TEST_MARIADB_DSN" \
        >"$work/home/.config/stopwatch/stopwatch.ini")
    ;;
*)
    echo "usage: $0 PROGRAM OUTPUT_DIR sqlite|mariadb|unreachable" >&2
    exit 2
    ;;
esac
# A row for the grid to show at start; later rows are this session's.
sql "insert into ranklist(real_time) values('00:00:42');"
first_id=$(sql "select max(id) from ranklist;")

start_display
start_program

step=login
wait_until 20 "the login dialog" window_titled "Database Login"
login=$(window_titled "Database Login")
[ "$(window_count)" -eq 1 ] || fail "the login dialog is not alone"
answer "$login"

step=window
expect_main_window
title_is "$main" Form1 || fail "title '$(title_of "$main")'"
is_above "$main" || fail "the window is not on top"
look_is none || fail "the reading is not empty at start: $(reading_look)"
grid_shows_rows || fail "the grid shows no rows at start"

step=run
timed_click r "${B1[@]}" "the reading to count in blue" look_is blue
title_is "$main" Form1 || fail "the first run changed the title to '$(title_of "$main")'"
sleep 2

step=pause
timed_click p "${B2[@]}" "the paused title" title_is "$main" "$PAUSED_TITLE"
# The blink: the reading comes and goes, in blue.
wait_until 5 "the reading to blink off" look_is none
wait_until 5 "the reading to blink on" look_is blue
wait_until 5 "the reading to blink off again" look_is none
# Paused time must not count: stay paused well beyond the run's own seconds.
sleep 3

step="continue"
timed_click c "${B2[@]}" "the running title" title_is "$main" "$RUNNING_TITLE"
steady_look blue

step=save
click "${B4[@]}"
wait_until 10 "the first path box" window_titled Mywatch
box=$(window_titled Mywatch)
wait_until 5 "the path box above the window" stacked_above_main "$box"
[ ! -e "$log" ] || fail "the log exists before the first path box is answered"
t_a0=$(now_us)
answer "$box"
wait_until 10 "the second path box" window_titled Mywatch
t_a1=$(now_us)
box=$(window_titled Mywatch)
[ -f "$log" ] || fail "no log beside the program"
[ ! -e "$cwd/记录.txt" ] || fail "the log went to the current folder"
logged=$(LC_ALL=C sed -n "1s/^$LOG_PREFIX\(.*\)\r\$/\1/p" "$log")
printf '%s%s\r\n' "$LOG_PREFIX" "$logged" | cmp -s - "$log" || fail "the log is not one line: $(od -c "$log")"
check_reading "the logged reading" "$logged" $(((t_p0 - t_r1) + (t_a0 - t_c1))) $(((t_p1 - t_r0) + (t_a1 - t_c0)))
answer "$box"
cp -- "$log" "$work/log.after-save"

step=end
timed_click e "${B3[@]}" "the reading in red" look_is red
title_is "$main" "$RUNNING_TITLE" || fail "title '$(title_of "$main")' after the end"
steady_look red

step=save-while-ended
# Nothing runs, so the save does nothing; the view that follows shows that no box blocks the window.
click "${B4[@]}"
click "${B5[@]}"
wait_until 10 "the shell to be asked to open the log" opened_reaches 记录.txt 1
[ "$(window_count)" -eq 1 ] || fail "a box came for a save while nothing runs"
cmp -s "$log" "$work/log.after-save" || fail "the log changed on a save while nothing runs"

step=record
click "${B6[@]}"
wait_until 10 "the recorded row" new_row_count_is 1
ended=$(new_rows)
check_reading "the recorded reading" "$ended" $(((t_p0 - t_r1) + (t_e0 - t_c1))) $(((t_p1 - t_r0) + (t_e1 - t_c0)))
[ "$(seconds_of "$ended")" -ge "$(seconds_of "$logged")" ] || fail "recorded $ended is before the logged $logged"
wait_until 5 "the grid to lose its rows" grid_is_empty

step=clear
click "${B3[@]}"
wait_until 5 "the cleared reading in blue" look_is blue
# The clear disabled B3: a click on it must not end again, as the record that follows shows.
click "${B3[@]}"
click "${B6[@]}"
wait_until 10 "the second recorded row" new_row_count_is 2
[ "$(new_rows | tail -n 1)" = 00:00:00 ] || fail "recorded '$(new_rows | tail -n 1)' after the clear"
look_is blue || fail "the cleared reading looks $(reading_look)"
grid_is_empty || fail "the grid shows rows after a second record"

step=launch
click "${BTNRUN[@]}"
wait_until 10 "the shell to be asked to open the shortcut" opened_reaches 泡泡.lnk 1

step=launch-while-running
start_companion
click "${BTNRUN[@]}"
# The view comes after the launch click: once it is seen, a launch would have been asked for before.
click "${B5[@]}"
wait_until 10 "the second view" opened_reaches 记录.txt 2
[ "$(opened_count 泡泡.lnk)" -eq 1 ] || fail "the shortcut was opened while the companion runs"
stop_companion

step=launch-after-companion
click "${BTNRUN[@]}"
wait_until 10 "the shortcut to be opened again" opened_reaches 泡泡.lnk 2

close_and_expect_exit_0

step=after
[ "$(wc -l <"$opened")" -eq 4 ] || fail "the shell was asked $(wc -l <"$opened") times: $(cat "$opened")"
cmp -s "$log" "$work/log.after-save" || fail "the log changed after the save"
new_row_count_is 2 || fail "rows after the session: $(new_rows | tr '\n' ' ')"
echo "e2e $case: passed (logged $logged, recorded $ended and 00:00:00)"
