# 64-bit Windows with mingw-w64; ctest in such a tree runs the tests under wine.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The tests need a wine prefix: WINEPREFIX and the rest come from scripts/lib/wine.sh.
set(STOPWATCH_MINGW_TRIPLE x86_64-w64-mingw32)
set(STOPWATCH_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# The 64-bit loader itself where Debian has it: its /usr/bin/wine takes the 32-bit loader whenever
# wine32 is installed, which runs a 64-bit test through start.exe in another process.
find_program(STOPWATCH_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_program(STOPWATCH_WINE NAMES wine NO_CMAKE_FIND_ROOT_PATH)
if(STOPWATCH_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR env WINELOADER=${STOPWATCH_WINE} ${STOPWATCH_WINE})
endif()
