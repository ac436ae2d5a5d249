#!/usr/bin/env bash
# The Debian package as a user gets it: built with cpack, unpacked with dpkg -x, its files, desktop
# entry and dependencies checked, then its menu command started from the unpacked tree for fresh
# unprivileged accounts: the first must get the data source, the login dialog, a working ranking list,
# its own copy of the program with a log that 保存 writes and 查看 opens, and exit code 0; later starts
# check how the launcher keeps that copy up to date and what it does when it cannot.
# Usage: test_package.sh BUILD_DIR CPACK SOURCE_DIR
set -euo pipefail
build=$1 cpack=$2 source=$3
name=precise-stopwatch

# shellcheck source=tests/packaging/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" package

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
# A name and an address that reach the project, not a machine's own.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
project_address='^Precise Stopwatch [^<>]+ <[^@<> ]+@[^@<> ]+\.[a-z]+>$'
if ! [[ $maintainer =~ $project_address ]] || [[ $maintainer == *localhost* ]]; then
    fail "Maintainer: $maintainer"
fi
depends=$(dpkg-deb -f "$deb" Depends)
# Each must be a dependency of its own (possibly with a version or alternatives after it).
for needed in libqt6widgets6 qt6-qpa-plugins libodbc2 unixodbc odbcinst libsqliteodbc sqlite3 fonts-wqy-microhei xdg-utils; do
    grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = "qt6-wayland, libnotify-bin" ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
[ "$(dpkg-deb -f "$deb" Suggests)" = wine ] || fail "Suggests: $(dpkg-deb -f "$deb" Suggests)"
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
    "usr/share/applications/$name-shortcut.desktop" "usr/share/mime/packages/$name-shortcut.xml" \
    "usr/share/metainfo/$name.metainfo.xml" \
    "usr/share/icons/hicolor/scalable/apps/$name.svg" "usr/share/doc/$name/README.md" \
    "usr/share/doc/$name/copyright" "usr/share/doc/$name/changelog.gz" "usr/share/man/man1/$name.1.gz" | sort)
actual=$(cd "$root" && find . ! -type d | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "the package's files differ:$(diff <(echo "$expected") <(echo "$actual") | sed 's/^/ /')"
{ [ -x "$root/usr/bin/$name" ] && [ -x "$root/$program" ]; } || fatal "the launcher and the program must be executable"
cmp -s "$root/usr/share/$name/embedded_dsn.sh" "$source/scripts/lib/embedded_dsn.sh" || fail "embedded_dsn.sh is not the project's"
cmp -s "$root/usr/share/doc/$name/README.md" "$source/README.md" || fail "README.md is not the project's"
readelf -S "$root/$program" | grep -q '\.debug_' && fail "the program is not stripped"
readelf -d "$root/$program" | grep -Eq 'RUNPATH|RPATH' && fail "the program keeps a build RPATH"
ldd "$root/$program" | grep -q 'not found' && fail "unresolved libraries: $(ldd "$root/$program" | grep 'not found')"

# --- the licence, the changelog and the manual page ---
doc=$root/usr/share/doc/$name
cmp -s "$doc/copyright" "$source/packaging/copyright" || fail "copyright is not the project's"
# Machine-readable (DEP-5): a header paragraph naming the format, Files paragraphs with their Copyright
# and License, and the text of every licence they name, in the paragraph or in one of its own.
dep5_faults=$(awk '
    function close_paragraph() {
        if (!n) return
        if (p == 1) {
            if (f["Format"] != "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
                print "the header does not name the format"
        } else if ("Files" in f) {
            if (f["Copyright"] == "") print "Files " f["Files"] " has no Copyright"
            if (f["License"] == "") print "Files " f["Files"] " has no License"
            else if (!text) named[f["License"]] = 1
        } else if ("License" in f && text) {
            given[f["License"]] = 1
        } else {
            print "paragraph " p " is neither Files nor License"
        }
        delete f; n = 0; text = 0
    }
    /^[ \t]*$/ { close_paragraph(); next }
    /^[ \t]/ { if (!n) print "line " NR " continues nothing"; if (field == "License") text = 1; next }
    {
        if (!n) p++
        if (!match($0, /^[!-9;-~]+:/)) { print "line " NR " is no field"; next }
        field = substr($0, 1, RLENGTH - 1)
        if (field in f) print "line " NR " repeats " field
        f[field] = substr($0, RLENGTH + 1); sub(/^[ \t]+/, "", f[field]); sub(/[ \t]+$/, "", f[field])
        n++
    }
    END {
        close_paragraph()
        if (p < 2) print "no Files paragraph"
        for (l in named) if (!(l in given)) print "no text for the licence " l
    }' "$doc/copyright")
[ -z "$dep5_faults" ] || fail "copyright is not DEP-5: $dep5_faults"
# Its licence text is the one of LICENSE, for the same holder.
sed -n '/^License: Expat$/,/^$/{/^ /p}' "$doc/copyright" | sed 's/^ //; s/^\.$//' >"$scratch/copyright-licence"
sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" | cmp -s - "$scratch/copyright-licence" ||
    fail "the licence text of copyright differs from LICENSE"
holder="2026 The Precise Stopwatch developers"
{ grep -qx "Copyright (c) $holder" "$source/LICENSE" && grep -qx "Copyright: $holder" "$doc/copyright"; } ||
    fail "LICENSE and copyright do not both name $holder"

# gzip -9n: no file name or time in the header, best compression, so the same source gives the same bytes.
is_gzip_9n() { [ "$(od -An -tx1 -N10 "$1" | tr -d ' \n')" = 1f8b0800000000000203 ]; }
changelog=$doc/changelog.gz
is_gzip_9n "$changelog" || fail "changelog.gz is not compressed with gzip -9n"
if gzip -dc "$changelog" >"$scratch/changelog" 2>"$scratch/gzip.log"; then
    changelog_field() { dpkg-parsechangelog -l "$scratch/changelog" -S "$1" 2>>"$scratch/parse.log"; }
    [ "$(changelog_field Source)" = "$name" ] || fail "changelog: Source $(changelog_field Source)"
    [ "$(changelog_field Version)" = "$(dpkg-deb -f "$deb" Version)" ] || fail "changelog: Version $(changelog_field Version)"
    [ "$(changelog_field Date)" = "Thu, 31 Dec 2026 12:00:00 +0000" ] || fail "changelog: Date $(changelog_field Date)"
    [[ $(changelog_field Maintainer) == "Precise Stopwatch developers <"*">" ]] || fail "changelog: Maintainer $(changelog_field Maintainer)"
    [ ! -s "$scratch/parse.log" ] || fail "dpkg-parsechangelog: $(cat "$scratch/parse.log")"
else
    fail "changelog.Debian.gz does not decompress: $(cat "$scratch/gzip.log")"
fi
manual=$root/usr/share/man/man1/$name.1.gz
is_gzip_9n "$manual" || fail "the manual page is not compressed with gzip -9n"
man_warnings=$(MANWIDTH=80 man --warnings -l "$manual" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "the manual page has faults: $man_warnings"
MANWIDTH=80 man -l "$manual" 2>/dev/null | grep -q "^NAME" || fail "the manual page shows no NAME"

if command -v lintian >/dev/null; then
    # Its errors are faults, and so are the binary's hardening tags, which it reports as information
    # (-I); its warnings are shown (changelog.Debian.gz of a native version is one). As root it runs
    # only when told to.
    lintian_options=(-I)
    [ "$(id -u)" -ne 0 ] || lintian_options+=(--allow-root)
    lintian_status=0
    lintian "${lintian_options[@]}" "$deb" >"$scratch/lintian.log" 2>&1 || lintian_status=$?
    [ "$lintian_status" -le 1 ] || fail "lintian did not run: $(cat "$scratch/lintian.log")"
    grep '^W:' "$scratch/lintian.log" | sed 's/^/note: lintian: /' >&2 || true
    ! grep -q '^E:' "$scratch/lintian.log" || fail "lintian: $(grep '^E:' "$scratch/lintian.log")"
    ! grep -Eq '^.: [^ ]+: (hardening-|binary-has-unneeded-section)' "$scratch/lintian.log" ||
        fail "lintian: $(grep -E '(hardening-|binary-has-unneeded-section)' "$scratch/lintian.log")"
else
    echo "note: lintian is not installed; the package is not checked against Debian's rules" >&2
fi

# --- the desktop entry and the icons ---
desktop=$root/usr/share/applications/$name.desktop
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the entry"
else
    echo "note: desktop-file-validate is not installed; only the fields are checked" >&2
fi
# field KEY [LOCALE]
field() { sed -n "s/^$1${2:+\\[$2\\]}=//p" "$desktop"; }
# Found by the English word or the Chinese one, whatever the desktop's language: each locale's name, a
# GenericName with its word for a stopwatch, a Comment, and keywords in both languages.
while IFS='|' read -r locale want_name word keywords; do
    what=${locale:-untranslated}
    [ "$(field Name "$locale")" = "$want_name" ] || fail "Name, $what: $(field Name "$locale")"
    [[ $(field GenericName "$locale") == *"$word"* ]] || fail "GenericName, $what: $(field GenericName "$locale")"
    [ -n "$(field Comment "$locale")" ] || fail "no Comment, $what"
    for keyword in $keywords; do
        [[ ";$(field Keywords "$locale")" == *";$keyword;"* ]] || fail "Keywords, $what, lack $keyword: $(field Keywords "$locale")"
    done
done <<'CASES'
|Precise Stopwatch|Stopwatch|stopwatch 秒表 碼錶 秒錶
zh_CN|高精度秒表|秒表|秒表 stopwatch
zh_TW|高精度碼錶|碼錶|碼錶 stopwatch
zh_HK|高精度秒錶|秒錶|秒錶 stopwatch
CASES
[ "$(field Type)" = Application ] || fail "Type=$(field Type)"
[ -z "$(field MimeType)" ] || fail "the menu entry opens files: MimeType=$(field MimeType)"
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

# --- the opener of Windows shortcuts: a hidden entry that hands .lnk files to the launcher ---
shortcut_desktop=$root/usr/share/applications/$name-shortcut.desktop
desktop-file-validate "$shortcut_desktop" || fail "desktop-file-validate rejects the shortcut entry"
shortcut_field() { sed -n "s/^$1=//p" "$shortcut_desktop"; }
[ "$(shortcut_field Exec)" = "$name --open-shortcut %f" ] || fail "the shortcut entry runs $(shortcut_field Exec)"
[ "$(shortcut_field MimeType)" = "application/x-ms-shortcut;" ] || fail "the shortcut entry opens $(shortcut_field MimeType)"
[ "$(shortcut_field NoDisplay)" = true ] || fail "the shortcut entry shows in the menu"
# The type of a shell link named .lnk, by the package's MIME definition alone (Debian 12's has none).
mkdir -p "$scratch/mime/mime/packages"
cp "$root/usr/share/mime/packages/$name-shortcut.xml" "$scratch/mime/mime/packages/"
update-mime-database "$scratch/mime/mime" >/dev/null || fail "update-mime-database rejects $name-shortcut.xml"
python3 "$source/tests/support/make_shortcut.py" "$scratch/泡泡.lnk" 'C:\Games\bs5_.exe'
cp "$scratch/泡泡.lnk" "$scratch/a-shortcut"
for file in 泡泡.lnk a-shortcut; do
    type=$(XDG_DATA_HOME=$scratch/mime XDG_DATA_DIRS=/nonexistent gio info -a standard::content-type "$scratch/$file" |
        sed -n 's/^ *standard::content-type: //p')
    [ "$type" = application/x-ms-shortcut ] || fail "the MIME database names $file $type"
done

# --- what software centres show: AppStream metadata, valid, of this program, with its screenshot ---
metainfo=$root/usr/share/metainfo/$name.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.log" 2>&1 || fail "appstreamcli validate: $(cat "$scratch/appstream.log")"
grep -Fq "<launchable type=\"desktop-id\">$name.desktop</launchable>" "$metainfo" || fail "the metainfo launches no $name.desktop"
for lang in '' ' xml:lang="zh_CN"'; do
    grep -Eq "<name$lang>.+</name>" "$metainfo" || fail "the metainfo has no name${lang:+ in$lang}"
    grep -Eq "<summary$lang>.+</summary>" "$metainfo" || fail "the metainfo has no summary${lang:+ in$lang}"
done
grep -Fq "<name>$(field Name)</name>" "$metainfo" || fail "the metainfo's name is not the menu's $(field Name)"
# The screenshot's address names the picture the source keeps, and gives its size.
screenshot=$source/packaging/$name-screenshot.png
image=$(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">https://[^<]*/\([^/<]*\)</image>.*|\1x\2 \3|p' "$metainfo")
[ "$image" = "$(identify -format '%wx%h' "$screenshot") ${screenshot##*/}" ] ||
    fail "the metainfo's screenshot ($image) is not $(identify -format '%wx%h' "$screenshot") ${screenshot##*/}"

# --- the Windows icon: one 32 x 32 image in the 16 Windows colours, made from the 32 x 32 PNG ---
ico=$source/packaging/$name.ico
make_ico=$source/packaging/make-ico.py
python3 "$make_ico" "$source/packaging/$name-32.png" "$scratch/made.ico"
cmp -s "$scratch/made.ico" "$ico" || fail "$ico is not what make-ico.py makes of the PNG"
[ "$(file -b "$ico")" = "MS Windows icon resource - 1 icon, 32x32, 16 colors, 4 bits/pixel" ] || fail "the icon is $(file -b "$ico")"
# The PNG is drawn in those colours with whole transparency only, so the icon gives back its very pixels.
# rgba(): the pixels of an image, 8 bits a channel.
rgba() { convert "$1" -depth 8 rgba:-; }
cmp -s <(rgba "$ico") <(rgba "$source/packaging/$name-32.png") || fail "the icon does not show the PNG's picture"
# A fixture of colours off the palette, in a diagonal pattern so the PNG's rows take several filters:
# each band must come out as its nearest palette colour, and alpha below 128 as transparent.
python3 - "$scratch/fixture.rgba" "$scratch/expected.rgba" <<'END'
import sys
bands = [  # colour in, colour out
    ((250, 5, 5, 255), (255, 0, 0, 255)),
    ((5, 5, 120, 255), (0, 0, 128, 255)),
    ((200, 200, 190, 255), (192, 192, 192, 255)),
    ((100, 100, 100, 255), (128, 128, 128, 255)),
    ((250, 250, 5, 128), (255, 255, 0, 255)),
    ((240, 240, 240, 127), (0, 0, 0, 0)),
    ((0, 250, 250, 255), (0, 255, 255, 255)),
    ((130, 0, 120, 255), (128, 0, 128, 255)),
]
for column, path in enumerate(sys.argv[1:]):
    with open(path, "wb") as out:
        for y in range(32):
            for x in range(32):
                out.write(bytes(bands[(x // 4 + y) % len(bands)][column]))
END
convert -size 32x32 -depth 8 rgba:"$scratch/fixture.rgba" "$scratch/fixture.png"
python3 "$make_ico" "$scratch/fixture.png" "$scratch/fixture.ico"
cmp -s <(rgba "$scratch/fixture.ico") "$scratch/expected.rgba" || fail "make-ico.py maps the fixture's colours wrongly"

[ "$failures" -eq 0 ] || fatal "$failures package checks failed"

# --- a display of our own ---
# shellcheck source=scripts/lib/display.sh
. "$source/scripts/lib/display.sh"
trap 'stop_test_display; cleanup' EXIT
start_test_display || fatal "no X server and window manager of the test's own"
mkdir -p "$scratch/odbcsys" "$scratch/bin"

# --- fresh accounts: an unprivileged user (as root, file modes would not stop a single write) with no
# data sources of its own, the system's drivers but no system data source ---
if [ "$(id -u)" -eq 0 ]; then
    user=nobody
    as_user=(setpriv --reuid="$user" --regid="$(id -gn "$user")" --clear-groups --)
else
    user=$(id -un)
    as_user=()
fi
# The user must reach the unpacked tree and the shared files, and nothing else of the run's.
chmod 711 "$scratch"
cp /etc/odbcinst.ini "$scratch/odbcsys/odbcinst.ini"
: >"$scratch/odbcsys/odbc.ini"
# The shell's open: notes the folder it was asked from and what it was asked to open.
cat >"$scratch/bin/xdg-open" <<'END'
#!/bin/sh
printf '%s\t%s\n' "$PWD" "$*" >>"$HOME/opened"
END
# The journal and the notifications: what the launcher tells them stays in the home.
for tool in logger notify-send; do
    printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"$HOME/%s"\n' "$tool" >"$scratch/bin/$tool"
done
chmod 755 "$scratch/bin/"*
installed=$root/$program

# new_home NAME [ODBC_INI]: a home of the user's own, with those data sources when given, printed.
new_home()
{
    local home=$scratch/homes/$1
    mkdir -p "$home/runtime"
    [ $# -lt 2 ] || cp -- "$2" "$home/.odbc.ini"
    chmod 700 "$home" "$home/runtime"
    [ ${#as_user[@]} -eq 0 ] || chown -R "$user:" "$home"
    echo "$home"
}
# start HOME LOG [VAR=VALUE...]: the menu's command as the user with HOME, in the background, its pid in
# $started; through "${via[@]}" when a case sets it. XDG_DATA_HOME is set only where a case gives it.
via=()
start()
{
    local home=$1 log=$2
    shift 2
    "${as_user[@]}" env -i PATH="$scratch/bin:$root/usr/bin:/usr/bin:/bin" HOME="$home" \
        XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/runtime" ODBCINI="$home/.odbc.ini" \
        ODBCSYSINI="$scratch/odbcsys" DISPLAY="$DISPLAY" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb "$@" \
        "${via[@]}" "$exec_command" >"$log" 2>&1 &
    started=$!
    pids+=("$started")
}
stop()
{
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
# handed_over PID: the launcher (or a shell of the test's before it) has made way for the program.
handed_over()
{
    local exe
    exe=$(readlink "/proc/$1/exe") || return 1
    case ${exe##*/} in
    bash | env | setpriv) return 1 ;;
    esac
}
# runs PID PATH: the process runs PATH once the launcher is done.
runs()
{
    wait_for 20 handed_over "$1" || true
    [ "$(readlink "/proc/$1/exe")" = "$2" ]
}
# check_runs_copy WHAT PID FOLDER: the process runs a whole copy of the installed program, the file in
# FOLDER (not one replaced meanwhile), with FOLDER as its current folder; FOLDER and the copy are the
# user's alone.
check_runs_copy()
{
    local what=$1 pid=$2 folder=$3
    local copy=$folder/$name
    runs "$pid" "$copy" || { fail "$what: the process runs $(readlink "/proc/$pid/exe"), not $copy"; return; }
    [ "$(readlink "/proc/$pid/cwd")" = "$folder" ] || fail "$what: the current folder is $(readlink "/proc/$pid/cwd")"
    [ "$(stat -L -c %i "/proc/$pid/exe")" = "$(stat -c %i "$copy")" ] || fail "$what: the process runs a replaced copy"
    cmp -s "/proc/$pid/exe" "$installed" || fail "$what: the running copy differs from the installed program"
    [ "$(stat -c '%U %a' "$folder")" = "$user 700" ] || fail "$what: the program folder is $(stat -c '%U %a' "$folder")"
    [ "$(stat -c '%U %a' "$copy")" = "$user 700" ] || fail "$what: the copy is $(stat -c '%U %a' "$copy")"
    local others
    others=$(cd "$folder" && find . -mindepth 1 ! -name "$name" ! -name 记录.txt)
    [ -z "$others" ] || fail "$what: the program folder holds ${others//$'\n'/ }"
}

home=$(new_home first)
own=$home/.local/share/stopwatch/program
start "$home" "$scratch/program.log" XDG_DATA_HOME="$home/.local/share"
program_pid=$started
show_log() { cat "$scratch/program.log" >&2; }

window() { xdotool search --onlyvisible --name "$1" | head -1; }
has_window() { [ -n "$(window "$1")" ]; }
wait_for 30 has_window '^Database Login$' || { show_log; fatal "no login dialog"; }
login=$(window '^Database Login$')

# The launcher ran the user's copy of the program in place of itself, under its installed name.
check_runs_copy "the first start" "$program_pid" "$own"
xprop -id "$login" WM_CLASS | grep -Fq "= \"$name\", \"$name\"" || fail "class hint: $(xprop -id "$login" WM_CLASS)"

db=$home/.local/share/stopwatch/ranklist.db
grep -qx '\[zuror8\]' "$home/.odbc.ini" 2>/dev/null || fail "no data source zuror8 in the account's ~/.odbc.ini"
grep -qx "Database=$db" "$home/.odbc.ini" 2>/dev/null || fail "the data source does not use $db"
[ "$(sqlite3 -batch -init /dev/null "$db" "select count(*) from sqlite_master where name='ranklist';" 2>&1)" = 1 ] || fail "no ranklist table in $db"

# The default account (root, no password) is in the dialog already.
xdotool windowactivate --sync "$login" key Return
wait_for 30 has_window '^Form1$' || { show_log; fatal "the main window did not open"; }
form=$(window '^Form1$')
# Button centres in client coordinates.
click() { xdotool mousemove --window "$form" "$1" "$2" click 1; }

# Record the (empty) reading with 记录: the row must reach the database the launcher prepared.
click 126 92
rows() { [ "$(sqlite3 -batch -init /dev/null "$db" 'select count(*) from ranklist;' 2>/dev/null)" = 1 ]; }
wait_for 20 rows || fail "记录 stored no row in $db"
# An error box bears the Title, which follows the installed file's name.
has_window "^$name\$" && fail "an error box is open: $(show_log)"

# 运行 then 保存: two boxes, then the log beside the copy; 查看 must ask for that very file.
answer()
{
    local box
    wait_for 10 has_window "^$name\$" || { fail "no box after 保存"; return 1; }
    box=$(window "^$name\$")
    xdotool windowactivate --sync "$box" key Return
    box_gone() { ! xdotool search --onlyvisible --name "^$name\$" | grep -qx "$box"; }
    wait_for 10 box_gone || fail "the box after 保存 stays open"
}
click 45 30
click 126 61
answer && answer
[ -s "$own/记录.txt" ] || fail "保存 wrote no log in $own: $(show_log)"
[ ! -e "$home/记录.txt" ] || fail "保存 wrote the log in the home folder"
click 45 92
opened() { [ -s "$home/opened" ]; }
if wait_for 10 opened; then
    IFS=$'\t' read -r asked_in asked <"$home/opened"
    [ "$asked_in/$asked" = "$own/记录.txt" ] || fail "查看 asked for $asked in $asked_in"
else
    fail "查看 did not ask the desktop to open the log"
fi

xdotool windowactivate --sync "$form" key alt+F4
program_gone() { ! kill -0 "$program_pid"; }
wait_for 20 program_gone || fatal "the program did not end when its window was closed"
status=0
wait "$program_pid" || status=$?
[ "$status" -eq 0 ] || fail "exit code $status"
[ "$failures" -eq 0 ] || { show_log; fatal "$failures checks of the started program failed"; }

# --- the copy kept up to date ---
# Each case changes the installed program (or not), starts again and tells whether a fresh copy is due.
same_size_other_bytes()
{
    # The last byte of the build id, which nothing reads at run time.
    local section at
    section=$(readelf -W -S "$installed" | sed -n 's/.*\.note\.gnu\.build-id *NOTE *[0-9a-f]* \([0-9a-f]*\) \([0-9a-f]*\) .*/\1 \2/p')
    [ -n "$section" ] || fatal "no build id to change in $installed"
    at=$((0x${section% *} + 0x${section#* } - 1))
    printf '\x%02x' $((($(od -An -tu1 -j "$at" -N1 "$installed") + 1) % 256)) |
        dd of="$installed" bs=1 seek="$at" conv=notrunc status=none
}
grow() { head -c 4096 /dev/urandom >>"$installed"; }
retouch() { touch -- "$installed"; }
while IFS='|' read -r case change fresh; do
    before=$(stat -c '%i %.9Y' "$own/$name")
    $change
    start "$home" "$scratch/$case.log" XDG_DATA_HOME="$home/.local/share"
    check_runs_copy "$case" "$started" "$own"
    after=$(stat -c '%i %.9Y' "$own/$name")
    if [ "$fresh" = yes ]; then
        [ "${after%% *}" != "${before%% *}" ] || fail "$case: the copy was not made afresh"
    else
        [ "${after%% *}" = "${before%% *}" ] || fail "$case: the copy was made again"
    fi
    # Whatever happened, the next start can tell by size and time alone.
    [ "$(stat -c %.9Y "$own/$name")" = "$(stat -c %.9Y "$installed")" ] || fail "$case: the copy's time is not the installed one's"
    stop "$started"
done <<'CASES'
unchanged|:|no
same bytes, new time|retouch|no
same size, other bytes|same_size_other_bytes|yes
grown|grow|yes
CASES

# --- two starts at once ---
# Upgrades to a program large enough that two unguarded copies would overlap, each with a temp file left
# by a start that was killed while copying. Both starts wait at a barrier, the open of a FIFO, which
# returns to every waiting reader at once when a writer comes; the second then waits as long as a round
# says, so that some round meets the other inside its copy.
cp -p "$installed" "$scratch/installed.orig"
head -c 64M /dev/zero >>"$installed"
mkfifo -m 644 "$scratch/barrier"
# The kernel function a FIFO's open sleeps in.
at_barrier() { case $(cat "/proc/$1/wchan") in wait_for_partner | fifo_open) ;; *) return 1 ;; esac; }
# shellcheck disable=SC2016 # the inner shell expands them
barrier=(bash -c 'exec 3<"$0" && exec 3<&- && sleep "$1" && exec "${@:2}"' "$scratch/barrier")
for delay in 0 0.01 0.02 0.04; do
    echo "$delay" >>"$installed"
    touch "$own/.$name.Zx81Qa"
    via=("${barrier[@]}" 0)
    start "$home" "$scratch/together-$delay-1.log" XDG_DATA_HOME="$home/.local/share"
    first=$started
    via=("${barrier[@]}" "$delay")
    start "$home" "$scratch/together-$delay-2.log" XDG_DATA_HOME="$home/.local/share"
    second=$started
    via=()
    { wait_for 20 at_barrier "$first" && wait_for 20 at_barrier "$second"; } || fatal "the two starts did not reach the barrier"
    exec 4>"$scratch/barrier"
    exec 4>&-
    check_runs_copy "the first of two starts ${delay}s apart" "$first" "$own"
    check_runs_copy "the second of two starts ${delay}s apart" "$second" "$own"
    # A copy made by the second would have replaced the first one's file.
    check_runs_copy "the first of two starts ${delay}s apart, at the end" "$first" "$own"
    stop "$first"
    stop "$second"
done
cp -p "$scratch/installed.orig" "$installed"

# --- where the copy lives: XDG_DATA_HOME when absolute, else ~/.local/share ---
while IFS='|' read -r case setting folder; do
    case_home=$(new_home "data-$case")
    start "$case_home" "$scratch/data-$case.log" ${setting:+"${setting/\~/$case_home}"}
    check_runs_copy "XDG_DATA_HOME $case" "$started" "$case_home/$folder"
    stop "$started"
done <<'CASES'
unset||.local/share/stopwatch/program
empty|XDG_DATA_HOME=|.local/share/stopwatch/program
relative|XDG_DATA_HOME=data|.local/share/stopwatch/program
absolute|XDG_DATA_HOME=~/data|data/stopwatch/program
CASES

# --- no copy to be had: one line says so, and the installed program runs from the home folder ---
mkdir -p "$scratch/readonly"
chmod 555 "$scratch/readonly"
while IFS='|' read -r case data limit; do
    # The data source is there already, so that the copy's line is the launcher's only one.
    case_home=$(new_home "fallback-$case" "$home/.odbc.ini")
    data=${data/@scratch@/$scratch}
    data=${data/\~/$case_home}
    folder=$data/stopwatch/program
    if [ -n "$limit" ]; then
        # A file size limit stops the copy midway, as a full disk does.
        via=(bash -c "ulimit -f $limit && exec \"\$@\"" limit)
    fi
    start "$case_home" "$scratch/fallback-$case.log" XDG_DATA_HOME="$data"
    via=()
    runs "$started" "$installed" || fail "$case: the process runs $(readlink "/proc/$started/exe")"
    [ "$(readlink "/proc/$started/cwd")" = "$case_home" ] || fail "$case: the current folder is $(readlink "/proc/$started/cwd")"
    stop "$started"
    said=$(head -1 "$scratch/fallback-$case.log")
    [[ $said == "$name: cannot keep a copy of the program in $folder ("?*"); running $installed instead, from your home folder $case_home, so its log cannot be saved" ]] ||
        fail "$case: the launcher said: $said"
    grep -Fxq -- "-t $name -p user.warning -- ${said#"$name: "}" "$case_home/logger" || fail "$case: the journal got: $(cat "$case_home/logger")"
    complaints=$(tail -n +2 "$scratch/fallback-$case.log")
    [ -z "$complaints" ] || fail "$case: more than one line: $complaints"
    [ -z "$(find "$folder" -mindepth 1 2>/dev/null)" ] || fail "$case: left behind in $folder: $(ls -A "$folder")"
done <<'CASES'
read-only data folder|@scratch@/readonly|
a copy cut short|~/.local/share|64
CASES

[ "$failures" -eq 0 ] || fatal "$failures checks of the launcher failed"

# --- the build of scripts/run: the program's target alone, one line when there is work, else silence ---
# shellcheck source=scripts/lib/setup.sh
. "$source/scripts/lib/setup.sh"
fixture=$scratch/fixture
mkdir -p "$fixture"
cat >"$fixture/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.25)
project(fixture CXX)
add_executable(program program.cpp)
add_executable(other other.cpp)
END
echo 'int main() { return 0; }' >"$fixture/program.cpp"
cp "$fixture/program.cpp" "$fixture/other.cpp"
said="Building the fixture ..."
touch_file() { touch -- "$fixture/$1"; }
break_source() { echo 'int main() { return }' >"$fixture/program.cpp"; }
while IFS='|' read -r case change want_status says; do
    $change
    status=0
    build_program "$fixture" "$fixture/build" program "$said" >"$scratch/build.out" 2>"$scratch/build.err" || status=1
    want_out=
    [ "$says" = no ] || want_out=$said
    out=$(cat "$scratch/build.out")
    if [ "$status:$out" != "$want_status:$want_out" ]; then
        fail "build, $case: status $status, said '$out'"
    fi
    if [ "$status" -ne 0 ] && ! grep -q 'error' "$scratch/build.err"; then
        fail "build, $case: the compiler's error is not shown: $(cat "$scratch/build.err")"
    fi
done <<'CASES'
a fresh tree|:|0|yes
up to date|:|0|no
a source changed|touch_file program.cpp|0|yes
up to date again|:|0|no
the build's own file changed|touch_file CMakeLists.txt|0|yes
a broken source|break_source|1|yes
CASES
[ -x "$fixture/build/program" ] || fail "build: the target was not built"
[ ! -e "$fixture/build/other" ] || fail "build: a target beside the one asked for was built"

[ "$failures" -eq 0 ] || fatal "$failures checks of the build failed"
echo "package: all checks passed"
