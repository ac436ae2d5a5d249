#!/usr/bin/env bash
# The Windows installer as a user meets it, under wine, in fresh prefixes of the test's own on the
# caller's display and window manager:
#
#   test_installer.sh SETUP_EXE TREE64 TREE32 OUTPUT_DIR
#
# TREE64 and TREE32 are the Windows trees (build-win, build-win32): their keepwarm.exe makes each
# prefix, their read_install.exe reads the installation back, their sqliteodbc_driver.exe tries the
# installed driver. In a 64-bit prefix (the installer is 32-bit, so this is WoW64, as on x64 Windows):
# the pages' language; a silent install, its files, keys and shortcuts; the installed driver through
# the installed data source; the program started through its Start-menu shortcut, saving into the
# install folder in code page 936 and recording into the installed database; an install over it that
# keeps the log; the silent uninstall; data sources that were there before, which both leave alone.
# In a 32-bit prefix: the 32-bit program and driver in a folder given with /D=, and their removal.
# Exit 0 when every check holds, 1 at the first that fails (a screenshot lands in OUTPUT_DIR).
set -euo pipefail
setup=$(cd "$(dirname "${1:?SETUP_EXE}")" && pwd)/$(basename "$1")
tree64=$(cd "${2:?TREE64}" && pwd)
tree32=$(cd "${3:?TREE32}" && pwd)
out=${4:?OUTPUT_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../../scripts/lib/wine.sh
. "$here/../../../scripts/lib/wine.sh"

readonly PRODUCT="Precise Stopwatch" VERSION=1.0.0
readonly UNINSTALL_KEY='Software\Microsoft\Windows\CurrentVersion\Uninstall\Precise Stopwatch'
readonly DSN_KEY='Software\ODBC\ODBC.INI\zuror8' SOURCES_KEY='Software\ODBC\ODBC.INI\ODBC Data Sources'
readonly OWN_KEY='Software\Precise Stopwatch'
readonly LOG_PREFIX_GBK="b1 be b4 ce bc cd c2 bc ba c4 ca b1 b9 b2 a3 ba"

mkdir -p "$out"
rm -f -- "$out"/installer-*.png
work=$(mktemp -d "${TMPDIR:-/tmp}/stopwatch-installer.XXXXXX")
chmod 700 "$work"
step=start
trap 'wine_stop; rm -rf -- "$work"' EXIT

fail()
{
    echo "installer: FAILED at step '$step': $*" >&2
    import -window root "$out/installer-$step.png" 2>/dev/null && echo "installer: screenshot $out/installer-$step.png" >&2
    exit 1
}

now_us() { echo "${EPOCHREALTIME/./}"; }

wait_until()
{
    local seconds=$1 what=$2
    shift 2
    local limit=$(($(now_us) + seconds * 1000000))
    until "$@" >/dev/null 2>&1; do
        [ "$(now_us)" -lt "$limit" ] || fail "timed out after ${seconds}s waiting for $what"
        sleep 0.1
    done
}

for tool in xdotool xprop xwininfo import sqlite3 cmp od; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY: the test uses the caller's X server and window manager"

# --- Reading the installation back --------------------------------------------------------------

# read_install of the prefix's bitness; its answer, "name<TAB>value" lines, on stdout.
inspect()
{
    local answer=$work/inspect.txt status=0
    : >"$answer"
    wine_run "$work/inspect.log" "$tree/tests/packaging/windows/read_install.exe" "$(wine_path "$answer")" "$@" ||
        status=$?
    cat "$answer"
    return "$status"
}

# A key's values, sorted, or "absent".
key_text() { inspect key "$1" "$2" | LC_ALL=C sort || true; }

# Fails unless the key holds exactly the expected "name<TAB>value" lines (given in any order).
expect_key()
{
    local root=$1 key=$2 expected actual
    shift 2
    expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
    actual=$(key_text "$root" "$key")
    [ "$actual" = "$expected" ] || fail "$root\\$key holds
$actual
and not
$expected"
}

expect_absent_key() { [ "$(key_text "$1" "$2")" = $'\tabsent' ] || fail "$1\\$2 is still there: $(key_text "$1" "$2")"; }

# One value of a key's answer.
value_of() { awk -F '\t' -v n="$1" '$1 == n { print $2 }'; }

expect_link()
{
    local link=$1 answer
    answer=$(inspect link "$link") || fail "no shortcut $link"
    [ "$(value_of target <<<"$answer")" = "$folder\\stopwatch.exe" ] || fail "$link starts $(value_of target <<<"$answer")"
    [ "$(value_of 'start in' <<<"$answer")" = "$folder" ] || fail "$link starts in $(value_of 'start in' <<<"$answer")"
    [ "$(value_of icon <<<"$answer")" = "$folder\\stopwatch.exe,0" ] || fail "$link's icon is $(value_of icon <<<"$answer")"
    [ -z "$(value_of arguments <<<"$answer")" ] || fail "$link passes arguments"
}

install_with()
{
    local status=0
    wine_run "$work/setup.log" "$setup" "$@" || status=$?
    [ "$status" = 0 ] || fail "setup.exe $* ended with code $status: $(cat "$work/setup.log")"
}

# The uninstaller copies itself to the temp folder, starts the copy and returns at once: the files
# go a moment later.
uninstall()
{
    local status=0
    wine_run "$work/uninstall.log" "$unix_folder/uninstall.exe" /S || status=$?
    [ "$status" = 0 ] || fail "uninstall.exe /S ended with code $status: $(cat "$work/uninstall.log")"
    wait_until 30 "the uninstaller to end" uninstaller_ended
}

# The copy that does the work runs from the temp folder as Un.exe (NSIS 3; Au_.exe in older ones).
uninstaller_ended()
{
    [ ! -e "$unix_folder/uninstall.exe" ] && [ -z "$(wine_prefix_pids 'Un(_.)?\.exe|Au_\.exe')" ]
}

# The prefix's folders of the user, Windows and Unix paths.
prefix_folders()
{
    local_app_data=$(inspect folder LocalAppData | value_of LocalAppData)
    programs=$(inspect folder Programs | value_of Programs)
    desktop=$(inspect folder Desktop | value_of Desktop)
    if [ -z "$local_app_data" ] || [ -z "$programs" ] || [ -z "$desktop" ]; then
        fail "the prefix names no user folders"
    fi
    database=$local_app_data\\stopwatch\\ranklist.db
    unix_database=$(wine_unix_path "$database")
}

# The program's and the driver's bitness, and the other files of an install in FOLDER.
expect_files()
{
    local bits=$1 file
    [ -f "$unix_folder/stopwatch.exe" ] || fail "no program in $folder"
    [ "$(wine_pe_bits "$unix_folder/stopwatch.exe")" = "$bits" ] || fail "stopwatch.exe is not the $bits-bit program"
    [ "$(wine_pe_bits "$unix_folder/sqlite3odbc.dll")" = "$bits" ] || fail "sqlite3odbc.dll is not the $bits-bit driver"
    for file in uninstall.exe README.txt LICENSE.txt licences/sqliteodbc.txt licences/sqlite.txt; do
        [ -s "$unix_folder/$file" ] || fail "the install has no $file"
    done
    grep -q "Christian Werner" "$unix_folder/licences/sqliteodbc.txt" || fail "the driver's licence is not its own"
    # The table as the Linux embedded default makes it.
    [ "$(sqlite3 -batch -init /dev/null "$unix_database" .schema)" = "$(sqlite3 -batch -init /dev/null \
        "$tree/packaging/windows/ranklist.db" .schema)" ] || fail "the database's table is not the embedded default's"
}

# A program's version record: the release's version, the product's name, and an icon of its own.
expect_version_record()
{
    local answer
    answer=$(inspect file "$1") || fail "$1 has no version record"
    [ "$(value_of FILEVERSION <<<"$answer")" = "$VERSION.0" ] || fail "$1's file version is $(value_of FILEVERSION <<<"$answer")"
    [ "$(value_of PRODUCTVERSION <<<"$answer")" = "$VERSION.0" ] || fail "$1's product version is $(value_of PRODUCTVERSION <<<"$answer")"
    [ "$(value_of ProductName <<<"$answer")" = "$PRODUCT" ] || fail "$1's product is $(value_of ProductName <<<"$answer")"
    [ "$(value_of icons <<<"$answer")" -ge 1 ] || fail "$1 has no icon"
}

expect_installed_keys()
{
    local size
    expect_key HKCU "$DSN_KEY" "Driver	$folder\\sqlite3odbc.dll" "Database	$database" \
        "Description	Stopwatch ranking list" "Timeout	2000"
    [ "$(key_text HKCU "$SOURCES_KEY" | value_of zuror8)" = "SQLite3 ODBC Driver" ] || fail "zuror8 is not listed among the data sources"
    size=$(key_text HKCU "$UNINSTALL_KEY" | value_of EstimatedSize)
    # The size in KiB: of the order of the program and the driver.
    if ! [[ $size =~ ^dword:([0-9]+)$ ]] || [ "${BASH_REMATCH[1]}" -lt 500 ] || [ "${BASH_REMATCH[1]}" -gt 20000 ]; then
        fail "EstimatedSize is $size"
    fi
    expect_key HKCU "$UNINSTALL_KEY" "DisplayName	$PRODUCT" "DisplayVersion	$VERSION" \
        "Publisher	The Precise Stopwatch developers" "DisplayIcon	$folder\\stopwatch.exe,0" \
        "InstallLocation	$folder" "UninstallString	\"$folder\\uninstall.exe\"" \
        "QuietUninstallString	\"$folder\\uninstall.exe\" /S" "EstimatedSize	$size" "NoModify	dword:1" \
        "NoRepair	dword:1"
}

expect_removed()
{
    local left
    left=$(cd "$unix_folder" 2>/dev/null && find . -mindepth 1 | LC_ALL=C sort | paste -sd ' ') || left=""
    [ "$left" = "$1" ] || fail "the install folder holds '$left' after the uninstall, not '$1'"
    [ ! -e "$(wine_unix_path "$programs")/$PRODUCT.lnk" ] || fail "the Start-menu shortcut is left"
    [ ! -e "$(wine_unix_path "$desktop")/$PRODUCT.lnk" ] || fail "the desktop shortcut is left"
    expect_absent_key HKCU "$UNINSTALL_KEY"
    expect_absent_key HKCU "$OWN_KEY"
}

# The installed driver, loaded directly, through the installed data source (the driver reads its
# keys), then on a copy of the installed database.
expect_driver_works()
{
    local rows_before rows_after status=0
    rows_before=$(sqlite3 -batch -init /dev/null "$unix_database" "select count(*) from ranklist;")
    STOPWATCH_TEST_DRIVER="$folder\\sqlite3odbc.dll" STOPWATCH_TEST_DATABASE="$database" STOPWATCH_TEST_DATA_SOURCE=zuror8 \
        wine_run "$work/driver.log" "$tree/tests/packaging/windows/sqliteodbc_driver.exe" --forbid-skips || status=$?
    [ "$status" = 0 ] || fail "the installed driver failed its test: $(cat "$work/driver.log")"
    rows_after=$(sqlite3 -batch -init /dev/null "$unix_database" "select count(*) from ranklist;")
    [ "$rows_after" = $((rows_before + 1)) ] || fail "the data source's row did not land in $database"
}

# --- The program on the screen ------------------------------------------------------------------

# The program's visible windows with this title; wine maps the application's own window as 1 x 1.
window_titled()
{
    local id found=""
    for id in $(xdotool search --onlyvisible --classname '^stopwatch\.exe$' 2>/dev/null); do
        [ "$(xprop -id "$id" -notype _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p')" = "$1" ] || continue
        [ "$(xwininfo -id "$id" 2>/dev/null | awk '/^  Width:/ { print $2 }')" -gt 1 ] || continue
        found=$id
    done
    [ -n "$found" ] && echo "$found"
}

answer()
{
    local id=$1
    wait_until 5 "window $id to take the focus" \
        sh -c "xdotool windowactivate --sync $id >/dev/null 2>&1; [ \"\$(xdotool getactivewindow)\" = $id ]"
    xdotool key Return
    wait_until 5 "window $id to close" sh -c "! xwininfo -id $id 2>/dev/null | grep -q IsViewable"
}

# The installed program's process (other suites run programs of the same name in prefixes of theirs).
program_pid() { wine_prefix_pids 'stopwatch\.exe' | grep .; }

# Starts the program as the Start menu does, saves once and records once.
use_through_shortcut()
{
    step=start-menu
    # The host's SQLite driver serves wine's odbc32; the data source names the installed database.
    printf '[zuror8]\nDriver=SQLite3\nDatabase=%s\nTimeout=2000\n' "$unix_database" >"$work/odbc.ini"
    ODBCINI=$work/odbc.ini inspect open "$programs\\$PRODUCT.lnk" >/dev/null || fail "the shell could not open the Start-menu shortcut"
    wait_until 20 "the program" program_pid
    local pid
    pid=$(program_pid)
    [ "$(readlink "/proc/$pid/cwd")" = "$unix_folder" ] || fail "the program started in $(readlink "/proc/$pid/cwd")"
    wait_until 20 "the login dialog" window_titled "Database Login"
    answer "$(window_titled "Database Login")"
    wait_until 20 "the main window" window_titled Form1
    main=$(window_titled Form1)

    step=save
    local rows_before
    rows_before=$(sqlite3 -batch -init /dev/null "$unix_database" "select count(*) from ranklist;")
    xdotool mousemove --window "$main" 45 30 click 1
    sleep 1.2
    xdotool mousemove --window "$main" 126 61 click 1
    # The Title: the file's name before its first ".", stopwatch.exe gives "stopwatch".
    wait_until 10 "the first path box" window_titled stopwatch
    answer "$(window_titled stopwatch)"
    wait_until 10 "the second path box" window_titled stopwatch
    answer "$(window_titled stopwatch)"
    local log=$unix_folder/记录.txt
    [ -f "$log" ] || fail "the save left no 记录.txt in the install folder"
    [ "$(head -c 16 "$log" | od -An -v -tx1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')" = "$LOG_PREFIX_GBK" ] ||
        fail "the log does not start with the prefix in code page 936: $(od -An -tx1 "$log" | head -n 2)"
    LC_ALL=C grep -qaE $'^.{16}[0-9]{2}:[0-9]{2}:[0-9]{2}\r$' "$log" || fail "the log holds no reading: $(od -c "$log")"

    step=record
    xdotool mousemove --window "$main" 126 92 click 1
    wait_until 10 "the recorded row" sh -c "[ \"\$(sqlite3 -batch -init /dev/null '$unix_database' 'select count(*) from ranklist;')\" = $((rows_before + 1)) ]"

    step=close
    wait_until 5 "the main window to take the focus" \
        sh -c "xdotool windowactivate --sync $main >/dev/null 2>&1; [ \"\$(xdotool getactivewindow)\" = $main ]"
    xdotool key alt+F4
    wait_until 5 "the program to end" sh -c "! kill -0 $pid 2>/dev/null"
}

# The installer's first page, in the language of the locale the installer runs under.
expect_title()
{
    local title=$1
    shift
    local saved=("${WINE_LOCALE_ENV[@]}")
    [ $# -eq 0 ] || WINE_LOCALE_ENV=("$@")
    wine_spawn "$work/pages.log" "$setup" || fail "setup.exe did not start"
    local pid=$WINE_SPAWNED_PID
    WINE_LOCALE_ENV=("${saved[@]}")
    wait_until 20 "the installer's window titled '$title'" \
        sh -c "xdotool search --onlyvisible --name . 2>/dev/null | while read -r w; do xprop -id \$w -notype _NET_WM_NAME; done | grep -qxF '_NET_WM_NAME = \"$title\"'"
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
}

# --- 64-bit Windows ------------------------------------------------------------------------------

step=prefix64
tree=$tree64
wine_start "$tree64/tests/support/wine/keepwarm.exe" || fail "no 64-bit prefix"
prefix_folders
folder=$local_app_data\\Programs\\$PRODUCT
unix_folder=$(wine_unix_path "$folder")

step=pages
expect_title "高精度秒表 $VERSION 安装"
expect_title "$PRODUCT $VERSION Setup" LANG=C.UTF-8 LC_ALL=C.UTF-8
[ ! -e "$unix_folder" ] || fail "the installer installed without being asked"

step=install
expect_version_record "$(wine_path "$setup")"
install_with /S /DESKTOPSHORTCUT
expect_files 64
expect_version_record "$folder\\stopwatch.exe"
expect_installed_keys
expect_key HKCU "$OWN_KEY" "DataSourceDriver	$folder\\sqlite3odbc.dll"
expect_link "$(wine_unix_path "$programs")/$PRODUCT.lnk"
expect_link "$(wine_unix_path "$desktop")/$PRODUCT.lnk"

step=driver
expect_driver_works

use_through_shortcut

step=install-over
cp -- "$unix_folder/记录.txt" "$work/log"
sqlite3 -batch -init /dev/null "$unix_database" "select * from ranklist;" >"$work/rows"
install_with /S
cmp -s "$unix_folder/记录.txt" "$work/log" || fail "the install over the old one changed 记录.txt"
[ "$(sqlite3 -batch -init /dev/null "$unix_database" "select * from ranklist;")" = "$(cat "$work/rows")" ] ||
    fail "the install over the old one changed the database"
expect_installed_keys

step=uninstall
uninstall
expect_removed "./记录.txt"
expect_absent_key HKCU "$DSN_KEY"
[ -z "$(key_text HKCU "$SOURCES_KEY" | value_of zuror8)" ] || fail "zuror8 is still listed among the data sources"
cmp -s "$unix_folder/记录.txt" "$work/log" || fail "the uninstall changed 记录.txt"
[ "$(sqlite3 -batch -init /dev/null "$unix_database" "select * from ranklist;")" = "$(cat "$work/rows")" ] ||
    fail "the uninstall changed the database"

step=reinstall
# The database of the first install is still there: a new install makes the data source anew on it.
install_with /S
expect_installed_keys
[ "$(sqlite3 -batch -init /dev/null "$unix_database" "select * from ranklist;")" = "$(cat "$work/rows")" ] ||
    fail "the new install replaced the database that was kept"
uninstall

# Data sources that were there before: the user's own (here on another driver) and a system one of
# the 64-bit program's view. Neither is changed, and none of the user's is made beside the system one.
for kind in user system; do
    step=data-source-$kind
    rm -f -- "$unix_folder/记录.txt"
    if [ "$kind" = user ]; then
        root=HKCU
        wine_run "$work/reg.log" reg add "HKCU\\$SOURCES_KEY" /v zuror8 /d "Other Driver" /f || fail "reg add failed"
    else
        root=HKLM
    fi
    wine_run "$work/reg.log" reg add "$root\\$DSN_KEY" /v Driver /d 'C:\other\driver.dll' /f || fail "reg add failed"
    wine_run "$work/reg.log" reg add "$root\\$DSN_KEY" /v Database /d 'C:\other\data.db' /f || fail "reg add failed"
    before=$(key_text "$root" "$DSN_KEY")
    install_with /S
    [ "$(key_text "$root" "$DSN_KEY")" = "$before" ] || fail "the install changed the $kind's data source"
    expect_absent_key HKCU "$OWN_KEY"
    if [ "$kind" = system ]; then
        expect_absent_key HKCU "$DSN_KEY"
    else
        [ "$(key_text HKCU "$SOURCES_KEY" | value_of zuror8)" = "Other Driver" ] || fail "the install changed the list of data sources"
    fi
    uninstall
    [ "$(key_text "$root" "$DSN_KEY")" = "$before" ] || fail "the uninstall changed the $kind's data source"
    wine_run "$work/reg.log" reg delete "$root\\$DSN_KEY" /f || fail "reg delete failed"
done
wine_stop

# --- 32-bit Windows ------------------------------------------------------------------------------

step=prefix32
tree=$tree32
wine_start "$tree32/tests/support/wine/keepwarm.exe" || fail "no 32-bit prefix"
prefix_folders
# wine quotes an argument with spaces, which NSIS reads as no /D= at all: a folder without them.
folder='C:\Stopwatch32'
unix_folder=$(wine_unix_path "$folder")

step=install32
install_with /S "/D=$folder"
expect_files 32
expect_installed_keys
expect_link "$(wine_unix_path "$programs")/$PRODUCT.lnk"
[ ! -e "$(wine_unix_path "$desktop")/$PRODUCT.lnk" ] || fail "a desktop shortcut was made unasked"

step=driver32
expect_driver_works

step=uninstall32
uninstall
expect_removed ""
expect_absent_key HKCU "$DSN_KEY"
[ -f "$unix_database" ] || fail "the uninstall removed the database"
wine_stop
echo "installer: passed"
