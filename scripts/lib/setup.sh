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

# The Windows build (mingw-w64, posix threads), its SQLite ODBC driver (built from Debian's sources,
# which apt fetches: dpkg-dev unpacks them, tcl makes SQLite's amalgamation), its installer (nsis,
# and odbcinst and sqlite3 for the database of scripts/lib/embedded_dsn.sh) and its tests under wine. libwine's recommendations that the tests rely on are named, since
# install_packages leaves recommendations out: the X extensions wine's display driver loads, and
# libodbc2, through which its odbc32 reaches unixODBC. The 32-bit programs run under wine32, whose
# odbc32 needs the i386 unixODBC and SQLite driver (which reads Database= through libodbcinst).
WINDOWS_BUILD_PACKAGES=(cmake make g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 g++-mingw-w64-i686
    binutils-mingw-w64-i686 doctest-dev dpkg-dev debian-archive-keyring gcc tcl nsis sqlite3 odbcinst)
WINE_PACKAGES=(wine wine64 libodbc2 libxrender1 libxrandr2 libxcursor1 libxi6 libxinerama1 libxcomposite1
    libxfixes3 locales fonts-wqy-microhei)
WINE32_PACKAGES=(wine32:i386 libodbc2:i386 libodbcinst2:i386 libsqliteodbc:i386)

install_wine_packages()
{
    # wine32 is an i386 package: dpkg takes it once the architecture is added (install_packages then
    # updates the lists, as wine32 is missing).
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "Adding the i386 architecture for wine32 ..."
        local dpkg=(dpkg)
        [ "$(id -u)" = 0 ] || dpkg=(sudo dpkg)
        "${dpkg[@]}" --add-architecture i386
    fi
    install_packages "${WINDOWS_BUILD_PACKAGES[@]}" "${WINE_PACKAGES[@]}" "${WINE32_PACKAGES[@]}"
}

# What a Windows program of ours may import: the system's own DLLs and the C runtime's (and, for the
# ODBC driver, ODBC's installer DLL and the common dialogs of its set-up dialog). Anything else,
# such as libstdc++-6.dll or libwinpthread-1.dll, would be missing on the user's machine.
readonly WINDOWS_SYSTEM_DLLS='^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|ole32|odbc32|odbccp32|advapi32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$'
_setup_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# check_windows_image IMAGE ARCH: fails unless every DLL that IMAGE (an exe or a DLL built for x86_64
# or i686) imports is a system one, and unless it has the hardening of cmake/mingw-w64.cmake: ASLR
# (high-entropy on 64-bit), DEP, terminal-server aware for an exe, and stack canaries.
check_windows_image()
{
    local image=$1 arch=$2 headers dlls foreign
    headers=$("$arch-w64-mingw32-objdump" -p "$image") || return 1
    dlls=$(sed -n 's/^\tDLL Name: //p' <<<"$headers")
    if [ -z "$dlls" ]; then
        echo "$image imports no DLL: objdump read no import table" >&2
        return 1
    fi
    foreign=$(grep -viE "$WINDOWS_SYSTEM_DLLS" <<<"$dlls" || true)
    if [ -n "$foreign" ]; then
        echo "$image imports DLLs that Windows does not have: $(echo "$foreign" | tr '\n' ' ')" >&2
        return 1
    fi

    local flags wanted=(DYNAMIC_BASE NX_COMPAT) flag missing=()
    flags=$(awk '/^DllCharacteristics/ { on = 1; next } on && /^\t\t/ { print $1; next } { on = 0 }' <<<"$headers")
    [ "$arch" != x86_64 ] || wanted+=(HIGH_ENTROPY_VA)
    [[ $image != *.exe ]] || wanted+=(TERMINAL_SERVICE_AWARE)
    for flag in "${wanted[@]}"; do
        grep -qx "$flag" <<<"$flags" || missing+=("$flag")
    done
    # Symbols are there until packaging strips them. (No pipe into grep -q: pipefail would take nm's
    # SIGPIPE for a failure.)
    local symbols
    symbols=$("$arch-w64-mingw32-nm" "$image" 2>/dev/null) || true
    grep -qE ' T _{0,3}__stack_chk_fail$' <<<"$symbols" || missing+=("stack canaries")
    if [ ${#missing[@]} -gt 0 ]; then
        echo "$image lacks ${missing[*]}" >&2
        return 1
    fi
}

# build_windows_tree SOURCE TREE ARCH [CMAKE_ARGS...]: configures and builds TREE with this checkout's
# cmake/mingw-w64-ARCH.cmake (ARCH x86_64 or i686), quiet unless it fails, then checks the tree's
# stopwatch.exe and SQLite ODBC driver (check_windows_image) and sets WINDOWS_PROGRAM to the
# program's path. Extra arguments go to CMake.
build_windows_tree()
{
    local source=$1 tree=$2 arch=$3
    shift 3
    WINDOWS_PROGRAM=""
    # The toolchain's flags only start a tree's cache: a tree configured before they changed is
    # configured afresh, or it would keep building without them.
    local toolchain=$_setup_root/cmake/mingw-w64-$arch.cmake cache=$tree/CMakeCache.txt
    if [ -f "$cache" ] && { [ "$toolchain" -nt "$cache" ] || [ "$_setup_root/cmake/mingw-w64.cmake" -nt "$cache" ]; }; then
        rm -f -- "$cache"
    fi
    build_tree "$source" "$tree" -DCMAKE_TOOLCHAIN_FILE="$toolchain" "$@" || return 1
    WINDOWS_PROGRAM=$tree/app/stopwatch.exe
    local image
    for image in "$WINDOWS_PROGRAM" "$tree/packaging/windows/sqlite3odbc.dll"; do
        if [ ! -f "$image" ]; then
            echo "The build made no $image." >&2
            return 1
        fi
        check_windows_image "$image" "$arch" || return 1
    done
}

# The Windows trees that scripts/build-windows and scripts/test build, as TREE:ARCH:NAME (NAME as the
# zips and the installer's folders have it): build-win and build-win32 beside it, which share the
# driver's fetched sources.
readonly WINDOWS_TREES=(build-win:x86_64:win64 build-win32:i686:win32)

# build_windows_trees SOURCE [CMAKE_ARGS...]: builds both trees with build_windows_tree.
build_windows_trees()
{
    local source=$1 entry tree arch name
    shift
    for entry in "${WINDOWS_TREES[@]}"; do
        IFS=: read -r tree arch name <<<"$entry"
        build_windows_tree "$source" "$source/$tree" "$arch" \
            -DSTOPWATCH_SQLITEODBC_SOURCES="$source/build-win/sqliteodbc-sources" "$@" || return 1
    done
}

# build_windows_installer SOURCE: makes build-win/precise-stopwatch-VERSION-setup.exe from both trees
# (packaging/windows/installer.nsi: one installer that puts the 64-bit program on x64 Windows and
# the 32-bit one elsewhere) and sets WINDOWS_INSTALLER to its path.
build_windows_installer()
{
    local source=$1 tree=$1/build-win version stage entry tree_name arch name
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")
    [ -n "$version" ] || { echo "$tree has no project version: build it first" >&2; return 1; }
    WINDOWS_INSTALLER=$tree/precise-stopwatch-$version-setup.exe
    stage=$tree/installer
    rm -rf -- "$stage"
    mkdir -p "$stage/licences"
    # The programs and drivers without their debug information, which stays in the trees.
    for entry in "${WINDOWS_TREES[@]}"; do
        IFS=: read -r tree_name arch name <<<"$entry"
        mkdir -p "$stage/$name"
        "$arch-w64-mingw32-strip" -o "$stage/$name/stopwatch.exe" "$source/$tree_name/app/stopwatch.exe" || return 1
        "$arch-w64-mingw32-strip" -o "$stage/$name/sqlite3odbc.dll" \
            "$source/$tree_name/packaging/windows/sqlite3odbc.dll" || return 1
    done
    cp -- "$tree/packaging/windows/licences/"*.txt "$stage/licences/" &&
        cp -- "$tree/packaging/windows/ranklist.db" "$source/packaging/precise-stopwatch.ico" \
            "$source/packaging/windows/README.txt" "$stage/" &&
        sed 's/$/\r/' "$source/LICENSE" >"$stage/LICENSE.txt" || return 1
    if ! makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$WINDOWS_INSTALLER" \
        "$source/packaging/windows/installer.nsi" >"$stage.log" 2>&1; then
        cat "$stage.log" >&2
        echo "Making the installer failed." >&2
        return 1
    fi
}
