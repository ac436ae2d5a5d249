# shellcheck shell=bash
# A wine prefix of the run's own for the Windows build's tests; sourced by scripts/test and the tests
# that drive wine programs (tests/e2e/session.sh, tests/toolkit/win32/run_hidpi.sh).
#
#   wine_start KEEPWARM_EXE [--hidpi]
#       Makes a fresh 64-bit prefix in a temp folder: fonts that show Chinese as Windows does,
#       192 dpi with --hidpi, and a private zh_CN.UTF-8 locale under which wine programs
#       have code page 936. Then keeps the prefix's wineserver running (wineserver -p) and the
#       hidden window of KEEPWARM_EXE (tests/support/wine) open until wine_stop, so every start is warm.
#       Exports WINEPREFIX, WINEARCH, WINEDEBUG and WINEDLLOVERRIDES; sets WINE_RUN_DIR (the temp
#       folder: logs, locale, prefix; removed by wine_stop) and WINE_LOCALE_ENV (the assignments
#       of the locale, for `env "${WINE_LOCALE_ENV[@]}" ...`, e.g. to run ctest).
#   wine_attach
#       Uses the prefix that wine_start made in a calling process, from what that process passes
#       down: WINEPREFIX, and LOCPATH with the zh_CN.UTF-8 locale (as `env "${WINE_LOCALE_ENV[@]}"`
#       gives it). wine_run, wine_spawn and wine_register_recorder then work as after wine_start,
#       with a WINE_RUN_DIR of this process's own; wine_stop ends only what this process spawned and
#       leaves the prefix and its wineserver to their owner.
#   wine_run LOG EXE [ARG...]
#       Runs a Windows program (a Unix path will do) to its end under the locale; its output
#       goes to the file LOG, its exit code is returned.
#   wine_spawn LOG EXE [ARG...]
#       Starts one in the background under the locale and sets WINE_SPAWNED_PID to its pid, which
#       is the Windows process itself (kill it to end the program). Call it directly, never in
#       $(...): wine_stop ends what it started.
#   wine_register_recorder RECORDER_EXE LOG
#       Makes the recorder (tests/support/wine) the open handler of ".lnk" and ".txt" files and exports
#       STOPWATCH_RECORDER_LOG, so every program started afterwards has the handler append to
#       the Unix file LOG.
#   wine_path UNIX_PATH
#       Prints the Windows path of an absolute Unix path (Z: is /).
#   wine_stop
#       Ends what wine_start and wine_spawn started, by pid, then the prefix's wineserver
#       (wineserver -k, not after wine_attach), and removes WINE_RUN_DIR. Safe to call more than
#       once (e.g. from a trap).
#
# The output of every wine command goes to a file: the prefix's services inherit open pipes, and a
# reader of one would never see its end while the wineserver lives.

WINE_RUN_DIR=""
WINE_LOCALE_ENV=()
WINE_PIDS=()
WINE_SERVER_PID=""
WINE_SERVER_DIR=""
WINE_SPAWNED_PID=""
WINE_ATTACHED=0

# Faces that the system's own texts fall back to; wine ignores fontconfig's fallback and needs links.
readonly WINE_LINKED_FACES=("Tahoma" "Liberation Sans" "MS Shell Dlg" "MS Shell Dlg 2")
readonly WINE_CJK_FONT_LINK="wqy-microhei.ttc,WenQuanYi Micro Hei"
# The program's faces as Windows shows Chinese in them: "Microsoft Sans Serif", TrueType, which font
# linking extends to Chinese on every language of Windows, and "MS Sans Serif", a bitmap face that no
# link extends, in which Chinese shows as boxes. Replaced rather than linked: under a Chinese code page
# wine gives every face the links of "Microsoft Sans Serif", so no face would show boxes.
readonly WINE_REPLACED_FACES=("Microsoft Sans Serif=WenQuanYi Micro Hei" "MS Sans Serif=DejaVu Sans")

_wine_fail()
{
    echo "wine: $*" >&2
    return 1
}

# Polls a command every 50 ms for up to SECONDS.
_wine_wait_for()
{
    local seconds=$1
    shift
    local tries=$((seconds * 20))
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.05
    done
}

_wine_gone() { ! kill -0 "$1" 2>/dev/null; }

_wine_ready_or_gone() { [ -s "$1" ] || _wine_gone "$2"; }

wine_path()
{
    local path=$1
    [ "${path#/}" != "$path" ] || _wine_fail "not an absolute path: $path" || return
    printf 'Z:%s\n' "${path//\//\\}"
}

# A registry file for `reg import`: UTF-16LE with a byte-order mark and CR LF, as regedit writes it.
_wine_write_reg()
{
    local file=$1
    shift
    { printf '\xff\xfe'; printf '%s\r\n' "Windows Registry Editor Version 5.00" "" "$@" | iconv -f UTF-8 -t UTF-16LE; } >"$file"
}

# A REG_MULTI_SZ value of one string in .reg notation: UTF-16LE bytes, the string's and the list's
# terminators.
_wine_multi_sz()
{
    local bytes
    bytes=$( { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE; printf '\0\0\0\0'; } | od -An -v -tx1 | tr -s ' \n' ',')
    bytes=${bytes#,}
    printf 'hex(7):%s\n' "${bytes%,}"
}

# A string as a .reg value: backslashes and quotes escaped.
_wine_reg_string()
{
    local text=${1//\\/\\\\}
    printf '"%s"\n' "${text//\"/\\\"}"
}

_wine_reg_import()
{
    local file=$1 name
    name=$(basename "$file" .reg)
    wine_run "$WINE_RUN_DIR/$name.log" reg import "$(wine_path "$file")" \
        || _wine_fail "importing $file failed: $(cat "$WINE_RUN_DIR/$name.log")"
}

# The server's lock file, which it holds before it opens its socket. Where its folder lies differs
# between builds of wine: Debian's makes a random /tmp/wine-XXXXXX and notes it in the prefix.
_wine_server_lock()
{
    local fd target
    for fd in /proc/"$1"/fd/*; do
        target=$(readlink "$fd" 2>/dev/null) || continue
        case $target in */server-*/lock) echo "$target" && return 0 ;; esac
    done
    return 1
}

# The server takes clients once its socket is open.
_wine_server_listens()
{
    local fd
    for fd in /proc/"$1"/fd/*; do
        case $(readlink "$fd" 2>/dev/null) in socket:*) return 0 ;; esac
    done
    return 1
}

# The 64-bit loader itself where Debian installs it: with wine32 installed, Debian's /usr/bin/wine
# picks the 32-bit loader, which starts a 64-bit program through start.exe in a process of its own,
# so the pid started would not be the program's.
_wine_loader()
{
    if [ -x /usr/lib/wine/wine64 ]; then
        echo /usr/lib/wine/wine64
    else
        command -v wine
    fi
}

wine_run()
{
    local log=$1 loader
    shift
    loader=$(_wine_loader)
    env "${WINE_LOCALE_ENV[@]}" WINELOADER="$loader" "$loader" "$@" </dev/null >"$log" 2>&1
}

wine_spawn()
{
    local log=$1 loader
    shift
    loader=$(_wine_loader)
    env "${WINE_LOCALE_ENV[@]}" WINELOADER="$loader" "$loader" "$@" </dev/null >"$log" 2>&1 &
    WINE_SPAWNED_PID=$!
    WINE_PIDS+=("$WINE_SPAWNED_PID")
}

wine_start()
{
    local keepwarm=${1:?wine_start KEEPWARM_EXE [--hidpi]} hidpi=0
    shift
    case ${1:-} in
    --hidpi) hidpi=1 ;;
    "") ;;
    *) _wine_fail "unknown option $1" || return ;;
    esac
    [ -f "$keepwarm" ] || _wine_fail "no $keepwarm: build tests/support/wine first" || return
    local tool
    for tool in wine wineboot wineserver localedef iconv; do
        command -v "$tool" >/dev/null || _wine_fail "$tool is not installed (install_wine_packages)" || return
    done
    [ -z "$WINE_RUN_DIR" ] || _wine_fail "a prefix is running already: $WINE_RUN_DIR" || return
    [ -n "${DISPLAY:-}" ] || _wine_fail "no DISPLAY: start an X server (Xvfb) first" || return

    WINE_RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/stopwatch-wine.XXXXXX")
    chmod 700 "$WINE_RUN_DIR"
    export WINEPREFIX=$WINE_RUN_DIR/prefix WINEARCH=win64 WINEDEBUG=-all
    # No Mono or Gecko download prompts, and no menu entries or file associations on the host.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

    # Only C, C.UTF-8 and POSIX are installed; wine takes its code page from the Unix locale. The X
    # tools stay outside it (xwininfo translates its labels under zh_CN).
    mkdir -p "$WINE_RUN_DIR/locale"
    localedef -i zh_CN -f UTF-8 "$WINE_RUN_DIR/locale/zh_CN.UTF-8" >"$WINE_RUN_DIR/localedef.log" 2>&1 \
        || _wine_fail "localedef failed: $(cat "$WINE_RUN_DIR/localedef.log")" || return
    WINE_LOCALE_ENV=("LOCPATH=$WINE_RUN_DIR/locale" "LANG=zh_CN.UTF-8" "LC_ALL=zh_CN.UTF-8")

    wine_run "$WINE_RUN_DIR/wineboot.log" wineboot -i \
        || _wine_fail "wineboot -i failed: $(cat "$WINE_RUN_DIR/wineboot.log")" || return

    local entries=("[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]") face
    for face in "${WINE_LINKED_FACES[@]}"; do
        entries+=("\"$face\"=$(_wine_multi_sz "$WINE_CJK_FONT_LINK")")
    done
    entries+=("" "[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]")
    for face in "${WINE_REPLACED_FACES[@]}"; do
        entries+=("\"${face%%=*}\"=\"${face#*=}\"")
    done
    if [ "$hidpi" = 1 ]; then
        entries+=("" "[HKEY_CURRENT_USER\\Control Panel\\Desktop]" '"LogPixels"=dword:000000c0')
    fi
    _wine_write_reg "$WINE_RUN_DIR/settings.reg" "${entries[@]}"
    _wine_reg_import "$WINE_RUN_DIR/settings.reg" || return
    # The dpi is read when the server starts: this one ends (saving the registry) and ours follows.
    wineserver -k >"$WINE_RUN_DIR/wineserver-k.log" 2>&1 || true
    wineserver -w >>"$WINE_RUN_DIR/wineserver-k.log" 2>&1 || true

    wineserver -f -p </dev/null >"$WINE_RUN_DIR/wineserver.log" 2>&1 &
    WINE_SERVER_PID=$!
    _wine_wait_for 10 _wine_server_listens "$WINE_SERVER_PID" \
        || _wine_fail "the wineserver did not start: $(cat "$WINE_RUN_DIR/wineserver.log")" || return
    local lock
    lock=$(_wine_server_lock "$WINE_SERVER_PID") || _wine_fail "the wineserver holds no lock file" || return
    WINE_SERVER_DIR=${lock%/lock}

    # keepwarm writes the code page it runs with once its window exists: 936 shows that the locale
    # took, and the desktop is up from then on.
    local ready=$WINE_RUN_DIR/keepwarm.ready
    wine_spawn "$WINE_RUN_DIR/keepwarm.log" "$keepwarm" "$(wine_path "$ready")"
    _wine_wait_for 60 _wine_ready_or_gone "$ready" "$WINE_SPAWNED_PID"
    [ -s "$ready" ] || _wine_fail "the keep-warm window did not open: $(cat "$WINE_RUN_DIR/keepwarm.log")" || return
    [ "$(cat "$ready")" = 936 ] || _wine_fail "wine runs with code page $(cat "$ready"), not 936, under zh_CN.UTF-8" || return
}

wine_attach()
{
    [ -z "$WINE_RUN_DIR" ] || _wine_fail "a prefix is in use already: $WINE_RUN_DIR" || return
    [ -n "${WINEPREFIX:-}" ] && [ -f "$WINEPREFIX/system.reg" ] \
        || _wine_fail "WINEPREFIX names no prefix: make one with wine_start first" || return
    [ -n "${LOCPATH:-}" ] && [ -d "$LOCPATH/zh_CN.UTF-8" ] \
        || _wine_fail "LOCPATH holds no zh_CN.UTF-8 locale: pass down WINE_LOCALE_ENV of wine_start" || return
    WINE_RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/stopwatch-wine.XXXXXX")
    chmod 700 "$WINE_RUN_DIR"
    WINE_LOCALE_ENV=("LOCPATH=$LOCPATH" "LANG=zh_CN.UTF-8" "LC_ALL=zh_CN.UTF-8")
    WINE_ATTACHED=1
}

wine_register_recorder()
{
    local recorder=${1:?wine_register_recorder RECORDER_EXE LOG} log=${2:?log file}
    local command extension entries=() windows_path
    windows_path=$(wine_path "$recorder") || return
    command=$(_wine_reg_string "\"$windows_path\" \"%1\"")
    # HKCR itself: wine 8 does not merge HKCU\Software\Classes into it.
    for extension in lnk txt; do
        entries+=("[HKEY_CLASSES_ROOT\\.$extension]" "@=\"stopwatchtest.$extension\"" ""
            "[HKEY_CLASSES_ROOT\\stopwatchtest.$extension\\shell\\open\\command]" "@=$command" "")
    done
    _wine_write_reg "$WINE_RUN_DIR/recorder.reg" "${entries[@]}"
    _wine_reg_import "$WINE_RUN_DIR/recorder.reg" || return
    STOPWATCH_RECORDER_LOG=$(wine_path "$log")
    export STOPWATCH_RECORDER_LOG
}

_wine_end_pid()
{
    local pid=$1
    if ! _wine_gone "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        _wine_wait_for 5 _wine_gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}

wine_stop()
{
    [ -n "$WINE_RUN_DIR" ] || return 0
    local i
    for ((i = ${#WINE_PIDS[@]} - 1; i >= 0; i--)); do
        _wine_end_pid "${WINE_PIDS[i]}"
    done
    WINE_PIDS=()
    if [ "$WINE_ATTACHED" = 1 ]; then
        rm -rf -- "$WINE_RUN_DIR"
        WINE_RUN_DIR=""
        WINE_LOCALE_ENV=()
        WINE_ATTACHED=0
        unset STOPWATCH_RECORDER_LOG
        return 0
    fi
    # Ends the prefix's own processes (services, the desktop) and the server itself.
    wineserver -k >>"$WINE_RUN_DIR/wineserver-k.log" 2>&1 || true
    if [ -n "$WINE_SERVER_PID" ]; then
        _wine_end_pid "$WINE_SERVER_PID"
        WINE_SERVER_PID=""
    fi
    # The server leaves its folder (and, in Debian's build, the random one around it) behind.
    if [[ $WINE_SERVER_DIR == /*/server-* ]]; then
        rm -rf -- "$WINE_SERVER_DIR"
        rmdir -- "$(dirname "$WINE_SERVER_DIR")" 2>/dev/null || true
    fi
    WINE_SERVER_DIR=""
    rm -rf -- "$WINE_RUN_DIR"
    WINE_RUN_DIR=""
    WINE_LOCALE_ENV=()
    unset WINEPREFIX STOPWATCH_RECORDER_LOG
}
