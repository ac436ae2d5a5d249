# 32-bit Windows with mingw-w64; ctest in such a tree runs the tests under wine32, in a 32-bit prefix.
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# The tests need a wine prefix: WINEPREFIX and the rest come from scripts/lib/wine.sh.
set(STOPWATCH_MINGW_TRIPLE i686-w64-mingw32)
set(STOPWATCH_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Debian's 32-bit loader (package wine32:i386). /usr/bin/wine would take it too, but falls back to
# the 64-bit one when wine32 is missing, which cannot run these programs.
find_program(STOPWATCH_WINE NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(STOPWATCH_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR env WINELOADER=${STOPWATCH_WINE} ${STOPWATCH_WINE})
endif()
