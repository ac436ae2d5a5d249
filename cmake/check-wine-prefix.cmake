# The Windows tree's tests run under wine in the prefix of scripts/lib/wine.sh; without one wine
# would make ~/.wine and the first test would spend its time initialising it.
if(NOT DEFINED ENV{WINEPREFIX} OR NOT EXISTS "$ENV{WINEPREFIX}/system.reg")
    message(FATAL_ERROR "No wine prefix: run the Windows tests with WINEPREFIX from scripts/lib/wine.sh (wine_start).")
endif()
message(STATUS "wine prefix $ENV{WINEPREFIX}")
