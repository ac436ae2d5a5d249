#!/usr/bin/env bash
# The Debian package as a user gets it: built with cpack, unpacked with dpkg -x, its files, desktop
# entry and dependencies checked, then its menu command started from the unpacked tree for a fresh
# account, which must get the data source, the login dialog, a working ranking list and exit code 0.
# Usage: test_package.sh BUILD_DIR CPACK SOURCE_DIR
set -euo pipefail
build=$1 cpack=$2 source=$3
name=precise-stopwatch

scratch=$(mktemp -d "${TMPDIR:-/tmp}/stopwatch-package.XXXXXX")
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

# --- the package ---
if ! "$cpack" -G DEB -B "$scratch/out" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    fatal "cpack failed"
fi
debs=("$scratch"/out/*.deb)
{ [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ]; } || fatal "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
case ${deb##*/} in
"${name}"_*_"$(dpkg --print-architecture)".deb) ;;
*) fail "package file name ${deb##*/}" ;;
esac

[ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
depends=$(dpkg-deb -f "$deb" Depends)
# Each must be a dependency of its own (possibly with a version or alternatives after it).
for needed in libqt6widgets6 qt6-qpa-plugins libodbc2 unixodbc odbcinst libsqliteodbc sqlite3 fonts-wqy-microhei xdg-utils; do
    grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
# Every dependency names a real package, and this machine (which runs the program below) has them all.
if ! apt-get satisfy -s "$depends" >"$scratch/satisfy.log" 2>&1 || ! grep -q ' 0 newly installed' "$scratch/satisfy.log"; then
    cat "$scratch/satisfy.log" >&2
    fail "the dependencies are not all installed here"
fi

# --- the unpacked files ---
root=$scratch/root
dpkg -x "$deb" "$root"
program=usr/lib/$name/$name
expected=$(printf '%s\n' "usr/bin/$name" "$program" "usr/share/$name/embedded_dsn.sh" \
    "usr/share/applications/$name.desktop" "usr/share/icons/hicolor/32x32/apps/$name.png" \
    "usr/share/icons/hicolor/scalable/apps/$name.svg" "usr/share/doc/$name/README.md" | sort)
actual=$(cd "$root" && find . ! -type d | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "the package's files differ:$(diff <(echo "$expected") <(echo "$actual") | sed 's/^/ /')"
{ [ -x "$root/usr/bin/$name" ] && [ -x "$root/$program" ]; } || fatal "the launcher and the program must be executable"
cmp -s "$root/usr/share/$name/embedded_dsn.sh" "$source/scripts/lib/embedded_dsn.sh" || fail "embedded_dsn.sh is not the project's"
cmp -s "$root/usr/share/doc/$name/README.md" "$source/README.md" || fail "README.md is not the project's"
readelf -S "$root/$program" | grep -q '\.debug_' && fail "the program is not stripped"
readelf -d "$root/$program" | grep -Eq 'RUNPATH|RPATH' && fail "the program keeps a build RPATH"
ldd "$root/$program" | grep -q 'not found' && fail "unresolved libraries: $(ldd "$root/$program" | grep 'not found')"

# --- the desktop entry and the icons ---
desktop=$root/usr/share/applications/$name.desktop
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the entry"
else
    echo "note: desktop-file-validate is not installed; only the fields are checked" >&2
fi
field() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(field Name)" = "高精度秒表" ] || fail "Name=$(field Name)"
[ "$(field Type)" = Application ] || fail "Type=$(field Type)"
[ "$(field StartupWMClass)" = "$name" ] || fail "StartupWMClass=$(field StartupWMClass)"
exec_command=$(field Exec)
exec_command=${exec_command%% *}
[ "$exec_command" = "$name" ] || fail "Exec starts $exec_command, not the launcher"
icon=$(field Icon)
[ -f "$root/usr/share/icons/hicolor/32x32/apps/$icon.png" ] || fail "no 32x32 icon for Icon=$icon"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon for Icon=$icon"
png=$root/usr/share/icons/hicolor/32x32/apps/$name.png
[ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the 32x32 icon is no PNG"
# IHDR width and height, big-endian, right after the signature and the chunk header.
[ "$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')" = 0000002000000020 ] || fail "the PNG icon is not 32 x 32"
grep -q '<svg[^>]*viewBox="0 0 32 32"' "$root/usr/share/icons/hicolor/scalable/apps/$name.svg" || fail "the scalable icon is no SVG"

[ "$failures" -eq 0 ] || fatal "$failures package checks failed"

# --- a display of our own ---
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
wait_for 20 test -s "$scratch/display" || fatal "Xvfb did not start: $(cat "$scratch/xvfb.log")"
DISPLAY=:$(head -1 "$scratch/display")
export DISPLAY
wait_for 20 xdpyinfo || fatal "the display $DISPLAY does not answer"
home=$scratch/home
mkdir -p "$home" "$scratch/runtime" "$scratch/odbcsys"
chmod 700 "$scratch/runtime"
HOME=$home openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
pids+=($!)
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for 20 wm_ready || fatal "openbox did not start: $(cat "$scratch/openbox.log")"

# --- a fresh account: no data sources of its own, the system's drivers but no system data source ---
cp /etc/odbcinst.ini "$scratch/odbcsys/odbcinst.ini"
: >"$scratch/odbcsys/odbc.ini"
account=(env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$home" XDG_CONFIG_HOME="$home/.config"
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$scratch/runtime" ODBCINI="$home/.odbc.ini"
    ODBCSYSINI="$scratch/odbcsys" DISPLAY="$DISPLAY" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb)
"${account[@]}" "$exec_command" >"$scratch/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
show_log() { cat "$scratch/program.log" >&2; }

window() { xdotool search --onlyvisible --name "$1" | head -1; }
has_window() { [ -n "$(window "$1")" ]; }
wait_for 30 has_window '^Database Login$' || { show_log; fatal "no login dialog"; }
login=$(window '^Database Login$')

# The launcher ran the real program in place of itself, under its installed name.
[ "$(readlink "/proc/$program_pid/exe")" = "$root/$program" ] || fail "the process runs $(readlink "/proc/$program_pid/exe")"
xprop -id "$login" WM_CLASS | grep -Fq "= \"$name\", \"$name\"" || fail "class hint: $(xprop -id "$login" WM_CLASS)"

db=$home/.local/share/stopwatch/ranklist.db
grep -qx '\[zuror8\]' "$home/.odbc.ini" 2>/dev/null || fail "no data source zuror8 in the account's ~/.odbc.ini"
grep -qx "Database=$db" "$home/.odbc.ini" 2>/dev/null || fail "the data source does not use $db"
[ "$(sqlite3 "$db" "select count(*) from sqlite_master where name='ranklist';" 2>&1)" = 1 ] || fail "no ranklist table in $db"

# The default account (root, no password) is in the dialog already.
xdotool windowactivate --sync "$login" key Return
wait_for 30 has_window '^Form1$' || { show_log; fatal "the main window did not open"; }
form=$(window '^Form1$')

# Record the (empty) reading with 记录: the row must reach the database the launcher prepared.
xdotool mousemove --window "$form" 126 92 click 1
rows() { [ "$(sqlite3 "$db" 'select count(*) from ranklist;' 2>/dev/null)" = 1 ]; }
wait_for 20 rows || fail "记录 stored no row in $db"
# An error box bears the Title, which follows the installed file's name.
has_window "^$name\$" && fail "an error box is open: $(show_log)"

xdotool windowactivate --sync "$form" key alt+F4
program_gone() { ! kill -0 "$program_pid"; }
wait_for 20 program_gone || fatal "the program did not end when its window was closed"
status=0
wait "$program_pid" || status=$?
[ "$status" -eq 0 ] || fail "exit code $status"

[ "$failures" -eq 0 ] || { show_log; fatal "$failures checks of the started program failed"; }
echo "package: all checks passed"
