# Shared by the mingw-w64 toolchain files; they set STOPWATCH_MINGW_TRIPLE and
# STOPWATCH_MINGW_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${STOPWATCH_MINGW_PROCESSOR})

# The posix thread model: std::thread, std::mutex and std::condition_variable need it in GCC 12.
set(CMAKE_C_COMPILER ${STOPWATCH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STOPWATCH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${STOPWATCH_MINGW_TRIPLE}-windres)

# Libraries, headers and packages come from the target's root alone, so a host library (Qt,
# unixODBC) can never be found and linked by mistake; programs are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${STOPWATCH_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The hardening this toolchain offers (GCC 12, binutils 2.40, mingw-w64 10): stack canaries and
# the checked string and memory calls, both linked statically from libssp and libmingwex. It has
# no Control Flow Guard (no -mguard=cf, no --guard-cf) and cannot mark an image CET-compatible.
# These and the linker flags below initialise a tree's cache: a tree configured before they were
# set keeps its old flags until it is configured afresh (build_windows_tree of scripts/lib/setup.sh
# does that).
set(_stopwatch_flags "-fstack-protector-strong -D_FORTIFY_SOURCE=2")
# 32-bit code unwinds exceptions with DWARF tables, and the cold parts into which -O2 splits
# functions (-freorder-blocks-and-partition) leave GCC 12's unwinder without a frame: a failure thrown
# through one never reaches its handler and ends the program in std::terminate (exit code 3).
if(STOPWATCH_MINGW_PROCESSOR STREQUAL "i686")
    string(APPEND _stopwatch_flags " -fno-reorder-blocks-and-partition")
endif()
set(CMAKE_C_FLAGS_INIT ${_stopwatch_flags})
set(CMAKE_CXX_FLAGS_INIT ${_stopwatch_flags})

# libgcc, libstdc++ and winpthread go into every executable and DLL: it then imports system DLLs
# only and runs from any folder, under wine too, without shipping the compiler's DLLs beside it.
# ASLR, DEP and (64-bit) high-entropy ASLR are binutils' defaults, named so that no other binutils
# drops them. A program marked terminal-server aware gets none of the compatibility mappings that
# a Remote Desktop server applies to programs older than it (per-user copies of the Windows
# folder's INI files and of HKLM keys).
set(_stopwatch_image_flags "-static -Wl,--dynamicbase,--nxcompat")
if(STOPWATCH_MINGW_PROCESSOR STREQUAL "x86_64")
    string(APPEND _stopwatch_image_flags " -Wl,--high-entropy-va")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_stopwatch_image_flags} -Wl,--tsaware")
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${_stopwatch_image_flags})
set(CMAKE_MODULE_LINKER_FLAGS_INIT ${_stopwatch_image_flags})

# A library named as a file (FindODBC's libodbc32.a) makes CMake wrap it in -Wl,-Bstatic ...
# -Wl,-Bdynamic, and the compiler's own libraries after it would then be linked as DLLs: the link
# line has to end static.
set(CMAKE_LINK_SEARCH_END_STATIC ON)
