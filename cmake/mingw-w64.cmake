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

# libgcc, libstdc++ and winpthread go into every executable: it then imports system DLLs only
# and runs from any folder, under wine too, without shipping the compiler's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# A library named as a file (FindODBC's libodbc32.a) makes CMake wrap it in -Wl,-Bstatic ...
# -Wl,-Bdynamic, and the compiler's own libraries after it would then be linked as DLLs: the link
# line has to end static.
set(CMAKE_LINK_SEARCH_END_STATIC ON)
