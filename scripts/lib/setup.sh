# shellcheck shell=bash
# Shared by scripts/run, scripts/test, scripts/bench and scripts/build-windows: Debian packages and the
# CMake builds, the Linux one and the Windows one.

RUN_PACKAGES=(cmake g++ make qt6-base-dev unixodbc unixodbc-dev odbcinst libsqliteodbc sqlite3
    fonts-wqy-microhei xdg-utils)
# The package's checks: appstream (appstreamcli), shared-mime-info and libglib2.0-bin (gio) for its
# MIME type, file for xdg-open's view of a shortcut.
TEST_PACKAGES=(mariadb-server mariadb-client odbc-mariadb locales xvfb openbox xdotool x11-utils
    imagemagick valgrind procps desktop-file-utils dpkg-dev lintian python3 doctest-dev clang-format
    appstream shared-mime-info libglib2.0-bin file)

# Installs the packages that are absent, through sudo for apt-get alone when not root.
install_packages()
{
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local apt=(apt-get)
    [ "$(id -u)" = 0 ] || apt=(sudo apt-get)
    echo "Installing ${missing[*]} ..."
    local log
    log=$(mktemp)
    # Another installation on the machine holds dpkg's lock for a while: wait for it rather than fail.
    apt+=(-o DPkg::Lock::Timeout=600)
    if ! { "${apt[@]}" update -qq && DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends \
        "${missing[@]}"; } >"$log" 2>&1 </dev/null; then
        cat "$log" >&2
        rm -f "$log"
        echo "Installing the packages failed." >&2
        return 1
    fi
    rm -f "$log"
}

# configure_tree SOURCE TREE [CMAKE_ARGS...]: configures the tree when it has no cache yet, and again
# whenever CMake arguments are given; quiet unless it fails.
configure_tree()
{
    local source=$1 tree=$2
    shift 2
    mkdir -p "$tree"
    [ -f "$tree/CMakeCache.txt" ] && [ $# -eq 0 ] && return 0
    if ! cmake -S "$source" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$tree.log" 2>&1; then
        cat "$tree.log" >&2
        echo "Configuring $tree failed." >&2
        return 1
    fi
}

build_failed()
{
    grep -E 'error|Error' "$1.log" | head -50 >&2
    echo "Building $1 failed; the whole output is in $1.log." >&2
    return 1
}

# Configures (once) and builds a tree; quiet unless something fails. Extra arguments go to CMake.
build_tree()
{
    configure_tree "$@" || return 1
    cmake --build "$2" -j "$(nproc)" >"$2.log" 2>&1 || build_failed "$2"
}

# Passes a build's output through and says MESSAGE on fd 3 at its first line of real work. An
# up-to-date build prints only "Built target" lines and the moc check, which runs every time; anything
# else (a compile, a link, a configure run, an error) is work.
announce_work()
{
    local message=$1 line
    local quiet='^\[ *[0-9]+%\] (Built target|Automatic MOC for target) '
    while IFS= read -r line; do
        printf '%s\n' "$line"
        if [ -n "$message" ] && ! [[ $line =~ $quiet ]]; then
            echo "$message" >&3
            message=
        fi
    done
}

# build_program SOURCE TREE TARGET MESSAGE: configures the tree when it has no cache and builds TARGET
# alone. Says MESSAGE once when there is work to do, before it starts, and nothing when all is up to date.
build_program()
{
    local source=$1 tree=$2 target=$3 message=$4
    if [ ! -f "$tree/CMakeCache.txt" ]; then
        echo "$message"
        message=
        configure_tree "$source" "$tree" || return 1
    fi
    local -
    set -o pipefail
    cmake --build "$tree" -j "$(nproc)" --target "$target" 2>&1 | announce_work "$message" 3>&1 >"$tree.log" ||
        build_failed "$tree"
}

# Fails on a source that the house format (.clang-format) would change; quiet when all is formatted.
check_format()
{
    local source=$1
    local files
    mapfile -t files < <(git -C "$source" ls-files '*.cpp' '*.h' '*.c')
    [ ${#files[@]} -eq 0 ] && return 0
    if ! (cd "$source" && clang-format --dry-run --Werror "${files[@]}") 2>"$source/build-format.log"; then
        grep -E '^[^ ].*(warning|error):' "$source/build-format.log" | sed -E 's/:[0-9]+:[0-9]+: (warning|error): .*//' \
            | sort -u | head -20 >&2
        echo "Some sources are not in the house format: clang-format -i them (the list is above)." >&2
        return 1
    fi
    rm -f "$source/build-format.log"
}

# The Windows build (mingw-w64, posix threads) and its tests under wine. libwine's recommendations
# that the tests rely on are named, since install_packages leaves recommendations out: the X
# extensions wine's display driver loads, and libodbc2, through which its odbc32 reaches unixODBC.
WINDOWS_BUILD_PACKAGES=(cmake make g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 doctest-dev)
WINDOWS_I686_PACKAGES=(g++-mingw-w64-i686 binutils-mingw-w64-i686)
WINE_PACKAGES=(wine wine64 libodbc2 libxrender1 libxrandr2 libxcursor1 libxi6 libxinerama1 libxcomposite1
    libxfixes3 locales fonts-wqy-microhei)

install_wine_packages()
{
    install_packages "${WINDOWS_BUILD_PACKAGES[@]}" "${WINE_PACKAGES[@]}"
}

# What a Windows program of ours may import: the system's own DLLs and the C runtime's. Anything else,
# such as libstdc++-6.dll or libwinpthread-1.dll, would be missing on the user's machine.
readonly WINDOWS_SYSTEM_DLLS='^(kernel32|user32|gdi32|comctl32|shell32|ole32|odbc32|advapi32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$'
_setup_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# check_windows_imports EXE ARCH: fails unless every DLL that EXE (built for x86_64 or i686) imports
# is a system one.
check_windows_imports()
{
    local exe=$1 arch=$2 dlls foreign
    dlls=$("$arch-w64-mingw32-objdump" -p "$exe" | sed -n 's/^\tDLL Name: //p') || return 1
    if [ -z "$dlls" ]; then
        echo "$exe imports no DLL: objdump read no import table" >&2
        return 1
    fi
    foreign=$(grep -viE "$WINDOWS_SYSTEM_DLLS" <<<"$dlls" || true)
    if [ -n "$foreign" ]; then
        echo "$exe imports DLLs that Windows does not have: $(echo "$foreign" | tr '\n' ' ')" >&2
        return 1
    fi
}

# build_windows_tree SOURCE TREE ARCH [CMAKE_ARGS...]: configures and builds TREE with this checkout's
# cmake/mingw-w64-ARCH.cmake (ARCH x86_64 or i686), quiet unless it fails, then checks what the
# tree's stopwatch.exe imports and sets WINDOWS_PROGRAM to its path. Extra arguments go to CMake.
build_windows_tree()
{
    local source=$1 tree=$2 arch=$3
    shift 3
    WINDOWS_PROGRAM=""
    build_tree "$source" "$tree" -DCMAKE_TOOLCHAIN_FILE="$_setup_root/cmake/mingw-w64-$arch.cmake" "$@" || return 1
    WINDOWS_PROGRAM=$(find "$tree" -name stopwatch.exe -not -path '*/_CPack_Packages/*' -print -quit)
    if [ -z "$WINDOWS_PROGRAM" ]; then
        echo "The build made no stopwatch.exe in $tree." >&2
        return 1
    fi
    check_windows_imports "$WINDOWS_PROGRAM" "$arch"
}
