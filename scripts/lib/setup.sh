# shellcheck shell=bash
# Shared by scripts/run, scripts/test and scripts/bench: Debian packages and the CMake build.

RUN_PACKAGES=(cmake g++ make qt6-base-dev unixodbc unixodbc-dev odbcinst libsqliteodbc sqlite3
    fonts-wqy-microhei xdg-utils)
TEST_PACKAGES=(mariadb-server mariadb-client odbc-mariadb locales xvfb openbox xdotool x11-utils
    imagemagick valgrind procps desktop-file-utils dpkg-dev)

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
    if ! { "${apt[@]}" update -qq && DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends \
        "${missing[@]}"; } >"$log" 2>&1 </dev/null; then
        cat "$log" >&2
        rm -f "$log"
        echo "Installing the packages failed." >&2
        return 1
    fi
    rm -f "$log"
}

# Configures (once) and builds a tree; quiet unless something fails. Extra arguments go to CMake.
build_tree()
{
    local source=$1 tree=$2
    shift 2
    local log="$tree.log"
    mkdir -p "$tree"
    if [ ! -f "$tree/CMakeCache.txt" ] || [ $# -gt 0 ]; then
        if ! cmake -S "$source" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$log" 2>&1; then
            cat "$log" >&2
            echo "Configuring $tree failed." >&2
            return 1
        fi
    fi
    if ! cmake --build "$tree" -j "$(nproc)" >"$log" 2>&1; then
        grep -E 'error|Error' "$log" | head -50 >&2
        echo "Building $tree failed; the whole output is in $log." >&2
        return 1
    fi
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
