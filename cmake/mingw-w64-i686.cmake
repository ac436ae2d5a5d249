# 32-bit Windows with mingw-w64. Built to keep the sources 32-bit clean; its tests are not run
# (wine32 is not installed), so no emulator is set.
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(STOPWATCH_MINGW_TRIPLE i686-w64-mingw32)
set(STOPWATCH_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
