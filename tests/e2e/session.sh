#!/usr/bin/env bash
# Drives the built program as a user would: clicks at the controls' places, a copy of the program
# under another name, and only what can be seen from outside (window titles and states, pixels, the
# log's bytes, the table's rows, the shell's requests, the exit code).
#
#   session.sh [--runner native|wine] [--wine-helpers DIR] PROGRAM OUTPUT_DIR CASE
#     CASE sqlite       a whole session over the embedded SQLite data source
#     CASE mariadb      the same session over the test MariaDB (STOPWATCH_TEST_MARIADB_*; native only)
#     CASE unreachable  a start with no data source at all
#     CASE hidpi        the sqlite session at 192 dpi (wine only)
#
# native (the default) runs the Linux program, started through a symbolic link, in an X server and
# window manager of the session's own. wine runs the Windows program under wine on the caller's
# DISPLAY and window manager, in the caller's prefix (scripts/lib/wine.sh: wine_start, with its
# WINE_LOCALE_ENV passed down), so that every start is warm; hidpi makes a 192-dpi prefix of its own.
# DIR holds the helpers of tests/support/wine (recorder, companion, holder, messagebox, keepwarm).
#
# Exit 0 when every check holds, 1 on the first that fails (a screenshot lands in OUTPUT_DIR),
# 77 when the case cannot run here.
set -euo pipefail

runner=native helpers=""
while [ $# -gt 0 ]; do
    case $1 in
    --runner)
        runner=${2:?--runner native|wine}
        shift 2
        ;;
    --wine-helpers)
        helpers=${2:?--wine-helpers DIR}
        shift 2
        ;;
    *) break ;;
    esac
done
program=${1:?program}
out=${2:?output folder}
case=${3:?case}
# Only skip_case ends with 77: a failing command's own 77 would read as a skip (cleanup).
readonly skip=77
skipping=""
skip_case()
{
    echo "e2e $runner $case: skipped, $*"
    skipping=yes
    exit $skip
}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

usage()
{
    echo "usage: $0 [--runner native|wine] [--wine-helpers DIR] PROGRAM OUTPUT_DIR sqlite|mariadb|unreachable|hidpi" >&2
    exit 2
}
case $runner/$case in
native/sqlite | native/mariadb | native/unreachable | wine/sqlite | wine/unreachable | wine/hidpi) ;;
*) usage ;;
esac
[ "$runner" = native ] || [ -n "$helpers" ] || usage
[ -z "$helpers" ] || helpers=$(cd "$helpers" && pwd)

# The program's windows as the design places them, in pixels at 96 dpi; the hidpi case doubles them.
scale=1
[ "$case" = hidpi ] && scale=2
px() { echo $(($1 * scale)); }
# An area W x H at X, Y for ImageMagick's -crop.
area() { echo "$(px "$1")x$(px "$2")+$(px "$3")+$(px "$4")"; }
# Button centres in client coordinates: left + 37, top + 12 of each 75 x 25 button.
readonly B1=("$(px 45)" "$(px 30)") BTNRUN=("$(px 126)" "$(px 30)") B2=("$(px 207)" "$(px 30)")
readonly B3=("$(px 45)" "$(px 61)") B4=("$(px 126)" "$(px 61)") B5=("$(px 45)" "$(px 92)") B6=("$(px 126)" "$(px 92)")
# Where each button's caption lies, inside its border and its focus mark, from each button's left
# and top: B1, BtnRun, B2, B3, B4, B5, B6.
CAPTION_AREAS=()
for corner in 8,18 89,18 170,18 8,49 89,49 8,80 89,80; do
    CAPTION_AREAS+=("$(area 59 15 $((${corner%,*} + 8)) $((${corner#*,} + 5)))")
done
readonly CAPTION_AREAS
# The reading's area, and the first data row's cell of the grid's first column.
L1_AREA=$(area 200 40 16 128)
readonly L1_AREA GRID_ROW_AREA=50x10+282+34
MAIN_SIZE="$(px 343)x$(px 188)"
readonly MAIN_SIZE
readonly PAUSED_TITLE="高精度秒表 -- 暂停" RUNNING_TITLE="高精度秒表"
readonly LOG_PREFIX="本次纪录耗时共："
# The prefix in code page 936, as wine's GBK gives it under the zh_CN locale.
readonly LOG_PREFIX_GBK="b1 be b4 ce bc cd c2 bc ba c4 ca b1 b9 b2 a3 ba"

mkdir -p "$out"
rm -f -- "$out/$runner-$case"-*
work=$(mktemp -d "${TMPDIR:-/tmp}/stopwatch-e2e.XXXXXX")
chmod 700 "$work"
step=start
app_pid="" companion_pid="" holder_pid=""
# Set by timed_click: before and after the run (r), pause (p), continue (c) and end (e) clicks.
t_r0=0 t_r1=0 t_p0=0 t_p1=0 t_c0=0 t_c1=0 t_e0=0 t_e1=0

# shellcheck source=scripts/lib/display.sh
. "$here/../../scripts/lib/display.sh"
stop_pid() { [ -z "$1" ] || end_pid "$1"; }

cleanup()
{
    local status=$?
    [ "$status" -ne $skip ] || [ -n "$skipping" ] || status=1
    stop_pid "$app_pid"
    stop_pid "$companion_pid"
    stop_pid "$holder_pid"
    if [ "$runner" = native ]; then
        stop_test_display
    else
        wine_stop
    fi
    rm -rf -- "$work"
    exit "$status"
}
trap cleanup EXIT

now_us() { echo "${EPOCHREALTIME/./}"; }

fail()
{
    echo "e2e $runner $case: FAILED at step '$step': $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        import -window root "$out/$runner-$case-$step.png" 2>/dev/null \
            && echo "e2e $runner $case: screenshot $out/$runner-$case-$step.png" >&2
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

# The visible windows of a class. xdotool search dies of BadWindow when a window goes while it
# looks at it, as wine's do while wine makes and drops them: then it is asked again.
visible_of_class()
{
    for _ in $(seq 20); do
        if xdotool search --onlyvisible --classname "$1" 2>"$work/search.err"; then
            return 0
        fi
        # Nothing found is no error.
        grep -q 'BadWindow' "$work/search.err" || return 0
        sleep 0.05
    done
    echo "xdotool search kept failing: $(cat "$work/search.err")" >&2
    return 1
}

title_of()
{
    xprop -id "$1" -notype _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p'
}

client_size()
{
    xwininfo -id "$1" 2>/dev/null | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w "x" h }'
}

# "id<TAB>title" of every visible window of the program that a user can see (see is_shown).
windows()
{
    local id
    for id in $(visible_of_class "$program_class"); do
        is_shown "$id" || continue
        printf '%s\t%s\n' "$id" "$(title_of "$id")"
    done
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

# Pixels darker than mid-grey in an area of an image file.
dark_pixels()
{
    convert "$1" -crop "$2" +repage -colorspace gray -depth 8 -format %c histogram:info:- \
        | awk '{ n = $1 + 0; sub(/^[^(]*\(/, ""); if ($0 + 0 < 128) d += n } END { print d + 0 }'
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

# Every button shows its caption: text in each caption's place, and no two alike. A font without the
# glyphs draws the same empty boxes for every two-character caption.
captions_rendered()
{
    local shot=$work/captions.png caption sums=()
    import -window "$main" "$shot" 2>/dev/null || return 1
    for caption in "${CAPTION_AREAS[@]}"; do
        [ "$(dark_pixels "$shot" "$caption")" -ge $((10 * scale * scale)) ] || return 1
        sums+=("$(convert "$shot" -crop "$caption" +repage -depth 8 rgb:- | md5sum)")
    done
    [ "$(printf '%s\n' "${sums[@]}" | sort -u | wc -l)" -eq "${#CAPTION_AREAS[@]}" ]
}

# Text in the grid's first data row: dark pixels where an empty grid shows only its background.
grid_shows_rows()
{
    import -window "$main" "$work/grid.png" 2>/dev/null && [ "$(dark_pixels "$work/grid.png" "$GRID_ROW_AREA")" -gt 0 ]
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

gone() { ! visible_of_class "$program_class" | grep -qx "$1"; }

# Answers a modal box or dialog with Enter and waits until it is gone.
answer()
{
    activate "$1"
    xdotool key Return
    wait_until 5 "window $1 to close" gone "$1"
}

# What the shell's stand-in records for a request to open NAME, found by the shell in FOLDER.
declare -A asked=()
opened_count() { grep -c -F -x -- "$(opened_record "$1" "$2")" "$opened" 2>/dev/null || true; }

# Waits for one more request to open NAME in FOLDER than were asked for so far. The requests are
# counted, not ordered: the shell starts each handler on its own.
expect_opened()
{
    local record
    record=$(opened_record "$1" "$2")
    asked[$record]=$((${asked[$record]:-0} + 1))
    wait_until 10 "the shell to be asked to open $1 in $2 (${asked[$record]})" \
        sh -c '[ "$(grep -c -F -x -- "$1" "$2")" -ge "$3" ]' sh "$record" "$opened" "${asked[$record]}"
}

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

# --- The runners: what differs between the Linux program and the Windows one under wine --------

child_of() { pgrep -P "$1" | head -n 1; }

program_ended() { ! kill -0 "$app_pid" 2>/dev/null; }

if [ "$runner" = native ]; then
    program_class='^Mywatch$'
    # Qt names the class after the Title, which comes from the program file's name (the link's
    # target): MYWATCH.bin gives "Mywatch".
    readonly WM_CLASS_SHOWN='"Mywatch", "Mywatch"'

    # Every visible window of the program is one a user sees.
    is_shown() { true; }

    start_display() { start_test_display 1024x768 || fail "no X server and window manager of the session's own"; }

    # The program file and the link it is started through, whose name must show nowhere.
    prepare_program()
    {
        mkdir -p "$work/bin" "$work/link" "$work/home/.config/stopwatch" "$work/runtime"
        chmod 700 "$work/runtime"
        cp -- "$program" "$work/prog/MYWATCH.bin"
        ln -s "$work/prog/MYWATCH.bin" "$work/link/Linkwatch"
        # The shell's open: notes the folder it was asked from and its arguments. A shortcut goes on
        # to the desktop's real opener, as a Linux user's does.
        cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\t%s\t%s\n' "\$PWD" "\$#" "\$*" >>'$opened'
case \$1 in *.lnk) exec /usr/bin/xdg-open "\$@" ;; esac
EOF
        chmod 755 "$work/bin/xdg-open"
        prepare_shortcut
    }

    # 开始 the way a Linux user is told to set it up: the package's opener of Windows shortcuts (the
    # launcher's --open-shortcut) made the default for them with xdg-mime, and a Windows shortcut to
    # the companion in the current folder. A stand-in wine notes what it is asked and starts the
    # companion, a process named bs5_.exe.
    prepare_shortcut()
    {
        [ -n "${STOPWATCH_LAUNCHER:-}" ] || fail "STOPWATCH_LAUNCHER names no launcher (tests/e2e/CMakeLists.txt sets it)"
        install -m 755 "$STOPWATCH_LAUNCHER" "$work/bin/precise-stopwatch"
        mkdir -p "$work/home/.local/share/applications" "$work/wine"
        cp "$here/../../packaging/precise-stopwatch-shortcut.desktop" "$work/home/.local/share/applications/"
        cp /bin/sleep "$work/wine/bs5_.exe"
        cat >"$work/bin/wine" <<EOF
#!/bin/sh
printf '%s\t%s\n' "\$PWD" "\$*" >>'$work/wine/asked'
setsid '$work/wine/bs5_.exe' 600 </dev/null >/dev/null 2>&1 &
EOF
        chmod 755 "$work/bin/wine"
        python3 "$here/../support/make_shortcut.py" "$cwd/泡泡.lnk" 'C:\Games\bs5_.exe'
        shortcut_env xdg-mime default precise-stopwatch-shortcut.desktop application/x-ms-shortcut \
            || fail "xdg-mime could not make the shortcut opener the default"
    }

    # The desktop's settings and data of the session's home.
    shortcut_env()
    {
        env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" "$@"
    }

    # The companion that the stand-in wine started, by its pid outside the program's namespace.
    shortcut_companion()
    {
        local pid
        for pid in $(pgrep -x bs5_.exe); do
            [ "$(readlink "/proc/$pid/exe")" != "$work/wine/bs5_.exe" ] || echo "$pid"
        done | grep .
    }

    # The real xdg-open handed the shortcut to the opener, which had wine start it by its full path;
    # then the companion is ended again.
    expect_launched_through_shortcut()
    {
        wait_until 10 "the shortcut's opener to have wine start the companion" shortcut_companion
        [ "$(cat "$work/wine/asked")" = "$cwd"$'\t'"start /unix $cwd/泡泡.lnk" ] || fail "wine was asked: $(cat "$work/wine/asked")"
        local companion
        companion=$(shortcut_companion)
        kill "$companion"
        wait_until 5 "the companion to end" sh -c '! kill -0 "$1" 2>/dev/null' sh "$companion"
        : >"$work/wine/asked"
    }

    # In a process namespace of its own, so the companion check sees this session's processes alone
    # (the program, its openers, the companion started in there) and not those of tests running
    # beside it. Root makes it directly; another account in a user namespace of its own uid.
    own_namespaces=(--pid --fork --kill-child --mount-proc) enter_namespaces=(--pid --mount)
    if [ "$(id -u)" != 0 ]; then
        own_namespaces=(--user --map-current-user "${own_namespaces[@]}")
        enter_namespaces=(--user --preserve-credentials "${enter_namespaces[@]}")
    fi

    start_program()
    {
        : >"$work/program.log"
        # Ending unshare ends everything inside.
        (cd "$cwd" && exec env -u QT_QPA_PLATFORM PATH="$work/bin:$PATH" HOME="$work/home" \
            XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
            XDG_RUNTIME_DIR="$work/runtime" ODBCINI="$work/odbc.ini" \
            LC_ALL=C.UTF-8 unshare "${own_namespaces[@]}" -- \
            sh -c '"$@" & wait $!' sh "$work/link/Linkwatch" </dev/null >"$work/program.log" 2>&1) &
        app_pid=$!
    }

    # xdg-open gets the bare name, whichever folder holds the file.
    opened_record() { printf '%s\t1\t%s' "$cwd" "$1"; }

    # Starts a process named bs5_.exe inside the program's namespace.
    start_companion()
    {
        cp /bin/sleep "$work/companion/bs5_.exe"
        nsenter --target "$(child_of "$app_pid")" "${enter_namespaces[@]}" -- "$work/companion/bs5_.exe" 600 &
        companion_pid=$!
        wait_until 5 "the companion" companion_runs
        [ "$(readlink "/proc/$(child_of "$companion_pid")/ns/pid")" = "$(readlink "/proc/$(child_of "$app_pid")/ns/pid")" ] \
            || fail "the companion runs outside the program's process namespace"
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

    # The log's line starts with the prefix in UTF-8, the code page of the C.UTF-8 locale.
    log_prefix_bytes() { printf '%s' "$LOG_PREFIX"; }
else
    # shellcheck source=scripts/lib/wine.sh
    . "$here/../../scripts/lib/wine.sh"
    # Wine names the class after the exe's file name, in lower case.
    program_class='^mywatch\.exe$'
    readonly WM_CLASS_SHOWN='"mywatch.exe", "mywatch.exe"'

    # The application's own window, which carries the Title on the taskbar, is a mapped 1 x 1
    # window under wine, titled like the boxes: it is no window a user sees.
    is_shown()
    {
        local size
        size=$(client_size "$1")
        [ "$size" != x ] && [ "$size" != 1x1 ]
    }

    # The caller's display: the prefix's desktop lives there.
    start_display()
    {
        [ -n "${DISPLAY:-}" ] || fail "no DISPLAY: the wine runner uses the caller's X server and window manager"
        xdpyinfo >/dev/null 2>&1 || fail "no X server at DISPLAY $DISPLAY"
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || fail "no window manager on $DISPLAY"
        if [ "$case" = hidpi ]; then
            # The dpi is read when the wineserver starts: a prefix of the case's own.
            wine_start "$helpers/keepwarm.exe" --hidpi || fail "no 192-dpi prefix"
        else
            wine_attach || skip_case "the caller's wine prefix is needed (scripts/lib/wine.sh: wine_start)"
        fi
        # The X tools stay outside the prefix's locale; only wine runs under it (WINE_LOCALE_ENV).
        unset LOCPATH LANG
        export LC_ALL=C.UTF-8
        if find "$WINEPREFIX/drive_c/users" -path '*/AppData/Roaming/stopwatch/stopwatch.ini' 2>/dev/null | grep -q .; then
            fail "the prefix holds a setting of the program: the session needs the design's data source"
        fi
        wine_register_recorder "$helpers/recorder.exe" "$opened" || fail "the recorder could not be registered"
    }

    # The program file, and in the current folder the files the shell is asked to open there: wine
    # looks a bare name up as a file, and opens nothing that is missing.
    prepare_program()
    {
        cp -- "$program" "$work/prog/MYWATCH.exe"
        printf 'the current folder'"'"'s own log\r\n' >"$cwd/记录.txt"
        printf 'a shortcut\r\n' >"$cwd/泡泡.lnk"
        cp -- "$cwd/记录.txt" "$work/cwd-log"
        export ODBCINI=$work/odbc.ini
    }

    start_program()
    {
        : >"$work/program.log"
        pushd "$cwd" >/dev/null
        wine_spawn "$work/program.log" "$work/prog/MYWATCH.exe"
        popd >/dev/null
        app_pid=$WINE_SPAWNED_PID
    }

    # The recorder gets the full path of the file as the shell found it, with the caller's current
    # folder as its own. Wine 8 looks a bare name up in the program's folder first, then in the
    # current one; Windows looks in the current folder only.
    opened_record() { printf '%s\t1\t%s\\%s' "$(wine_path "$cwd")" "$(wine_path "$2")" "$1"; }

    # Toolhelp lists only the prefix's own processes: the companion is a wine process.
    start_companion()
    {
        cp -- "$helpers/companion.exe" "$work/companion/bs5_.exe"
        wine_spawn "$work/companion.log" "$work/companion/bs5_.exe"
        companion_pid=$WINE_SPAWNED_PID
        wait_until 10 "the companion" companion_runs
    }

    # Wine names the process after the exe once it has loaded it.
    companion_runs() { [ "$(cat "/proc/$companion_pid/comm" 2>/dev/null)" = bs5_.exe ]; }

    stop_companion()
    {
        kill -TERM "$companion_pid"
        wait "$companion_pid" || true
        companion_pid=""
    }

    log_prefix_bytes() { printf '%s' "$LOG_PREFIX" | iconv -f UTF-8 -t GBK; }

    # A system box with the caption, the text and (with "error") the error icon, shown by the
    # messagebox helper, as the program's box with that text must look: its client area into FILE.
    reference_box()
    {
        local file=$1 pid reference
        shift
        wine_spawn "$work/reference.log" "$helpers/messagebox.exe" "$@"
        pid=$WINE_SPAWNED_PID
        wait_until 10 "the reference box" sh -c "xdotool search --onlyvisible --classname '^messagebox\.exe$' 2>/dev/null | grep -q ."
        reference=$(visible_of_class '^messagebox\.exe$' | head -n 1)
        activate "$reference"
        wait_until 5 "the reference box to be painted" settled_capture "$reference" "$file"
        xdotool key Return
        wait "$pid" || fail "the reference box ended with code $?"
    }

    # Two captures a moment apart agree and show more than a blank area.
    settled_capture()
    {
        import -window "$1" "$work/capture.png" 2>/dev/null && sleep 0.1 && import -window "$1" "$2" 2>/dev/null \
            && [ "$(compare -metric AE "$work/capture.png" "$2" null: 2>&1)" = 0 ] \
            && [ "$(convert "$2" -format %k info:)" -gt 2 ]
    }

    same_pixels() { import -window "$1" "$work/box.png" 2>/dev/null && [ "$(compare -metric AE "$work/box.png" "$2" null: 2>&1)" = 0 ]; }

    # The box's client area, painted and focused as the reference, is the reference's pixel for pixel.
    box_shows()
    {
        local box=$1 reference=$2 what=$3
        activate "$box"
        local limit=$(($(now_us) + 5000000))
        until same_pixels "$box" "$reference"; do
            if [ "$(now_us)" -ge "$limit" ]; then
                cp -- "$work/box.png" "$out/$runner-$case-$step-box.png"
                cp -- "$reference" "$out/$runner-$case-$step-expected.png"
                fail "the box does not show $what (its picture and the expected one are in $out)"
            fi
            sleep 0.1
        done
    }
fi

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

# The main window after the start's dialogs: 343 x 188 (at 96 dpi) inside the frame, titled Form1,
# of the class the program file's name gives, and no other window of the program left open.
expect_main_window()
{
    wait_until 20 "the main window" window_titled Form1
    main=$(window_titled Form1)
    [ "$(client_size "$main")" = "$MAIN_SIZE" ] || fail "client size $(client_size "$main"), not $MAIN_SIZE"
    [ "$(window_count)" -eq 1 ] || fail "other windows are open beside the main window"
    local class
    class=$(xprop -id "$main" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = //p')
    [ "$class" = "$WM_CLASS_SHOWN" ] || fail "WM_CLASS $class, not $WM_CLASS_SHOWN"
    if [ "$runner" = native ]; then
        [ -z "$(visible_of_class Linkwatch)" ] || fail "a window is named after the link the program was started through"
    fi
}

for tool in Xvfb openbox xdotool xprop xwininfo xdpyinfo import convert compare; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
mkdir -p "$work/prog" "$work/cwd" "$work/companion"
cwd=$work/cwd
log=$work/prog/记录.txt
opened=$work/opened
: >"$opened"
start_display
prepare_program

# --- A start with no reachable data source -----------------------------------------------------

if [ "$case" = unreachable ]; then
    : >"$work/odbc.ini"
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
        if [ "$runner" = wine ]; then
            # Owned by the application's window, whose taskbar button stands for it.
            xprop -id "$box" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR || fail "the error box has a taskbar button"
        fi
        answer "$box"
    done
    step=window
    expect_main_window
    title_is "$main" Form1 || fail "title '$(title_of "$main")'"
    if is_above "$main"; then
        fail "the window stays on top although the start's open steps failed"
    fi
    close_and_expect_exit_0
    echo "e2e $runner $case: passed"
    exit 0
fi

# --- A whole session ---------------------------------------------------------------------------

case $case in
sqlite | hidpi)
    db=$work/ranklist.db
    sqlite3 -batch -init /dev/null "$db" "create table ranklist(id INTEGER PRIMARY KEY AUTOINCREMENT,
        time TEXT DEFAULT (datetime('now','localtime')), real_time TEXT);"
    printf '[zuror8]\nDriver=SQLite3\nDatabase=%s\nTimeout=2000\n' "$db" >"$work/odbc.ini"
    ;;
mariadb)
    for name in ODBCINI DSN USER PASSWORD DATABASE SOCKET; do
        var=STOPWATCH_TEST_MARIADB_$name
        if [ -z "${!var:-}" ]; then
            skip_case "$var is not set (scripts/test starts the test MariaDB)"
        fi
    done
    cp -- "$STOPWATCH_TEST_MARIADB_ODBCINI" "$work/odbc.ini"
    # The test password is longer than the login dialog takes: it comes with the setting, readable
    # by its owner alone, and the dialog's password stays empty.
    (umask 077 && printf '[database]\nConnectionString="Provider=MSDASQL.1;Password=%s;Persist Security Info=True;User ID=%s;Data Source=%s"\n' \
        "$STOPWATCH_TEST_MARIADB_PASSWORD" "$STOPWATCH_TEST_MARIADB_USER" "$STOPWATCH_TEST_MARIADB_DSN" \
        >"$work/home/.config/stopwatch/stopwatch.ini")
    ;;
esac
# A row for the grid to show at start; later rows are this session's.
sql "insert into ranklist(real_time) values('00:00:42');"
first_id=$(sql "select max(id) from ranklist;")

if [ "$runner" = wine ]; then
    step=reference_boxes
    # The boxes the session expects, shown while no window of the program can cover them: the path
    # as Windows gives it (GetModuleFileNameW: Z:\ for /), and the error of a save while another
    # program holds the log.
    reference_box "$work/path-box.png" Mywatch "$(wine_path "$work/prog/MYWATCH.exe")"
    reference_box "$work/error-box.png" Mywatch "I/O error 32." error
fi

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
wait_until 5 "every button's caption" captions_rendered
# Under wine the grid's first row lies under its horizontal scroll bar.
if [ "$runner" = native ]; then
    grid_shows_rows || fail "the grid shows no rows at start"
fi

step=view
# Before the first save the log exists in the current folder alone.
click "${B5[@]}"
expect_opened 记录.txt "$cwd"

step=run
timed_click r "${B1[@]}" "the reading to count in blue" look_is blue
title_is "$main" Form1 || fail "the first run changed the title to '$(title_of "$main")'"
sleep 2
if [ "$runner/$case" = native/sqlite ]; then
    # What software centres show: packaging/precise-stopwatch-screenshot.png is this picture.
    import -frame -window "$main" "$out/$runner-$case-screenshot.png" 2>/dev/null || fail "no screenshot of the window"
fi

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
[ "$runner" = native ] || box_shows "$box" "$work/path-box.png" "the program's path"
[ ! -e "$log" ] || fail "the log exists before the first path box is answered"
t_a0=$(now_us)
answer "$box"
wait_until 10 "the second path box" window_titled Mywatch
t_a1=$(now_us)
box=$(window_titled Mywatch)
[ -f "$log" ] || fail "no log beside the program"
if [ "$runner" = native ]; then
    [ ! -e "$cwd/记录.txt" ] || fail "the log went to the current folder"
    [ ! -e "$work/link/记录.txt" ] || fail "the log went beside the link the program was started through"
else
    cmp -s "$cwd/记录.txt" "$work/cwd-log" || fail "the log went to the current folder"
    [ "$(head -c 16 "$log" | od -An -v -tx1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')" = "$LOG_PREFIX_GBK" ] \
        || fail "the log does not start with the prefix in code page 936: $(od -An -tx1 "$log" | head -n 2)"
fi
log_prefix_bytes >"$work/prefix"
prefix_size=$(wc -c <"$work/prefix")
cmp -s -n "$prefix_size" "$work/prefix" "$log" || fail "the log does not start with the prefix: $(od -c "$log")"
logged=$(tail -c +$((prefix_size + 1)) "$log" | LC_ALL=C sed -n '1s/\r$//p')
{ cat "$work/prefix"; printf '%s\r\n' "$logged"; } | cmp -s - "$log" || fail "the log is not one line: $(od -c "$log")"
check_reading "the logged reading" "$logged" $(((t_p0 - t_r1) + (t_a0 - t_c1))) $(((t_p1 - t_r0) + (t_a1 - t_c0)))
answer "$box"
cp -- "$log" "$work/log.after-save"

if [ "$runner" = wine ]; then
    step=save-while-held
    # Another program holds the log without sharing writes: the save fails with the system's code.
    wine_spawn "$work/holder.log" "$helpers/holder.exe" "$(wine_path "$log")" "$(wine_path "$work/held")" \
        "$(wine_path "$work/release")"
    holder_pid=$WINE_SPAWNED_PID
    wait_until 10 "the log to be held" sh -c "[ -s '$work/held' ] || ! kill -0 $holder_pid 2>/dev/null"
    [ "$(cat "$work/held" 2>/dev/null)" = held ] || fail "the holder could not open the log: $(cat "$work/held" 2>/dev/null)"
    click "${B4[@]}"
    wait_until 10 "the first path box" window_titled Mywatch
    answer "$(window_titled Mywatch)"
    wait_until 10 "the error box" window_titled Mywatch
    box=$(window_titled Mywatch)
    wait_until 5 "the error box's red icon" box_has_red "$box"
    box_shows "$box" "$work/error-box.png" '"I/O error 32."'
    answer "$box"
    # The failed save shows no second path box: once the view that follows is asked for, it would be up.
    click "${B5[@]}"
    expect_opened 记录.txt "$work/prog"
    [ "$(window_count)" -eq 1 ] || fail "a box is open after the failed save's error box"
    : >"$work/release"
    holder_rc=0
    wait "$holder_pid" || holder_rc=$?
    holder_pid=""
    [ "$holder_rc" -eq 0 ] || fail "the holder ended with code $holder_rc"
    cmp -s "$log" "$work/log.after-save" || fail "the failed save changed the log: $(od -c "$log")"
fi

step=end
timed_click e "${B3[@]}" "the reading in red" look_is red
title_is "$main" "$RUNNING_TITLE" || fail "title '$(title_of "$main")' after the end"
steady_look red

step=save-while-ended
# Nothing runs, so the save does nothing; the view that follows shows that no box blocks the window.
click "${B4[@]}"
click "${B5[@]}"
expect_opened 记录.txt "$work/prog"
[ "$(window_count)" -eq 1 ] || fail "a box came for a save while nothing runs"
cmp -s "$log" "$work/log.after-save" || fail "the log changed on a save while nothing runs"

step=record
click "${B6[@]}"
wait_until 10 "the recorded row" new_row_count_is 1
ended=$(new_rows)
check_reading "the recorded reading" "$ended" $(((t_p0 - t_r1) + (t_e0 - t_c1))) $(((t_p1 - t_r0) + (t_e1 - t_c0)))
[ "$(seconds_of "$ended")" -ge "$(seconds_of "$logged")" ] || fail "recorded $ended is before the logged $logged"
if [ "$runner" = native ]; then
    wait_until 5 "the grid to lose its rows" grid_is_empty
fi

step=clear
click "${B3[@]}"
wait_until 5 "the cleared reading in blue" look_is blue
# The clear disabled B3: a click on it must not end again, as the record that follows shows.
click "${B3[@]}"
click "${B6[@]}"
wait_until 10 "the second recorded row" new_row_count_is 2
[ "$(new_rows | tail -n 1)" = 00:00:00 ] || fail "recorded '$(new_rows | tail -n 1)' after the clear"
look_is blue || fail "the cleared reading looks $(reading_look)"
if [ "$runner" = native ]; then
    grid_is_empty || fail "the grid shows rows after a second record"
fi

step=launch
click "${BTNRUN[@]}"
expect_opened 泡泡.lnk "$cwd"
[ "$runner" != native ] || expect_launched_through_shortcut

step=launch-while-running
start_companion
click "${BTNRUN[@]}"
# The view comes after the launch click: once it is seen, a launch would have been asked for before.
click "${B5[@]}"
expect_opened 记录.txt "$work/prog"
[ "$(opened_count 泡泡.lnk "$cwd")" -eq 1 ] || fail "the shortcut was opened while the companion runs"
stop_companion

step=launch-after-companion
click "${BTNRUN[@]}"
expect_opened 泡泡.lnk "$cwd"

close_and_expect_exit_0

step=after
expected_requests=0
for record in "${!asked[@]}"; do
    expected_requests=$((expected_requests + ${asked[$record]}))
    [ "$(grep -c -F -x -- "$record" "$opened")" -eq "${asked[$record]}" ] \
        || fail "the shell was asked for '$record' $(grep -c -F -x -- "$record" "$opened") times, not ${asked[$record]}"
done
[ "$(wc -l <"$opened")" -eq "$expected_requests" ] || fail "the shell was asked $(wc -l <"$opened") times: $(cat "$opened")"
cmp -s "$log" "$work/log.after-save" || fail "the log changed after the save"
new_row_count_is 2 || fail "rows after the session: $(new_rows | tr '\n' ' ')"
echo "e2e $runner $case: passed (logged $logged, recorded $ended and 00:00:00)"
