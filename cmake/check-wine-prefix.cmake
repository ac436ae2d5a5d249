# The Windows tree's tests run under wine in the prefix of scripts/lib/wine.sh; without one wine
# would make ~/.wine and the first test would spend its time initialising it. A 32-bit prefix
# cannot run a 64-bit tree's programs; a 32-bit tree runs in the 32-bit prefix its keepwarm.exe
# makes (wine_start).
#   cmake -DSTOPWATCH_PREFIX_ARCH=win64|win32 -P check-wine-prefix.cmake
if(NOT DEFINED ENV{WINEPREFIX} OR NOT EXISTS "$ENV{WINEPREFIX}/system.reg")
    message(FATAL_ERROR "No wine prefix: run the Windows tests with WINEPREFIX from scripts/lib/wine.sh (wine_start).")
endif()
file(STRINGS "$ENV{WINEPREFIX}/system.reg" arch REGEX "^#arch=" LIMIT_COUNT 1)
string(REPLACE "#arch=" "" arch "${arch}")
if(NOT arch STREQUAL STOPWATCH_PREFIX_ARCH)
    message(FATAL_ERROR "The wine prefix $ENV{WINEPREFIX} is ${arch}; this tree's tests need a ${STOPWATCH_PREFIX_ARCH} one "
        "(wine_start with this tree's tests/support/wine/keepwarm.exe).")
endif()
message(STATUS "wine prefix $ENV{WINEPREFIX} (${arch})")
