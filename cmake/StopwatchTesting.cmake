# doctest executables that build and run in the Linux tree and in the Windows tree (under wine,
# through CMAKE_CROSSCOMPILING_EMULATOR).
#
#   stopwatch_add_doctest(NAME [APPLICATION] [OWN_PROCESS_LIST] SOURCES src... [LIBS lib...]
#                         [ENV VAR=value...] [ALLOWED_SKIPS "test case name"...] [TIMEOUT seconds]
#                         [RUNNER target])
#
# With APPLICATION the cases run inside one application object of the toolkit (a window test).
# With OWN_PROCESS_LIST a Linux test runs in a process namespace of its own
# (tests/support/own_process_list.sh), so no process of another suite changes what it finds; the
# Windows tree needs none, since Toolhelp under wine lists the processes of the run's own prefix alone.
# With RUNNER the test runs as `RUNNER NAME ARGS...` (a program that stages it, say).
# A test case that doctest skips fails the test unless it is named in ALLOWED_SKIPS, and so does
# an executable in which no test case ran (tests/support/doctest_main.cpp). Tests run under
# LC_ALL=C.UTF-8, which under wine means code page 1252; ENV LC_ALL=zh_CN.UTF-8 gives 936 with the
# locale that scripts/lib/wine.sh provides. The Windows tree's tests need that script's prefix: a
# first test checks that WINEPREFIX names one.

include_guard(GLOBAL)

get_filename_component(_stopwatch_testing_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# Header-only, so the host's copy serves both trees; only its own folder goes on the path, never
# the host's /usr/include.
find_path(STOPWATCH_DOCTEST_INCLUDE_DIR doctest.h PATHS /usr/include/doctest
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT STOPWATCH_DOCTEST_INCLUDE_DIR)
    message(FATAL_ERROR "doctest.h not found in /usr/include/doctest (Debian package doctest-dev)")
endif()

add_library(stopwatch_doctest_main STATIC ${_stopwatch_testing_root}/tests/support/doctest_main.cpp)
target_include_directories(stopwatch_doctest_main SYSTEM PUBLIC ${STOPWATCH_DOCTEST_INCLUDE_DIR})
add_library(stopwatch_doctest_app_main STATIC ${_stopwatch_testing_root}/tests/support/doctest_main.cpp)
target_include_directories(stopwatch_doctest_app_main SYSTEM PUBLIC ${STOPWATCH_DOCTEST_INCLUDE_DIR})
target_compile_definitions(stopwatch_doctest_app_main PRIVATE STOPWATCH_DOCTEST_APPLICATION)
target_link_libraries(stopwatch_doctest_app_main PUBLIC toolkit)
if(STOPWATCH_PLATFORM STREQUAL "win32")
    include(${CMAKE_CURRENT_LIST_DIR}/StopwatchWindows.cmake)
    target_compile_options(stopwatch_doctest_main PRIVATE -municode)
    target_compile_options(stopwatch_doctest_app_main PRIVATE -municode)

    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(_stopwatch_prefix_arch win64)
    else()
        set(_stopwatch_prefix_arch win32)
    endif()
    add_test(NAME wine_prefix COMMAND ${CMAKE_COMMAND} -DSTOPWATCH_PREFIX_ARCH=${_stopwatch_prefix_arch}
        -P ${CMAKE_CURRENT_LIST_DIR}/check-wine-prefix.cmake)
    set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 10)
endif()

function(stopwatch_add_doctest name)
    cmake_parse_arguments(T "APPLICATION;OWN_PROCESS_LIST" "TIMEOUT;RUNNER" "SOURCES;LIBS;ENV;ALLOWED_SKIPS" ${ARGN})
    if(NOT T_SOURCES)
        message(FATAL_ERROR "stopwatch_add_doctest(${name}): no SOURCES")
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()

    add_executable(${name} ${T_SOURCES})
    if(T_APPLICATION)
        target_link_libraries(${name} PRIVATE ${T_LIBS} stopwatch_doctest_app_main)
    else()
        target_link_libraries(${name} PRIVATE ${T_LIBS} stopwatch_doctest_main)
    endif()
    # STOPWATCH_TEST_ENV: what every test of the tree runs with (tests/CMakeLists.txt).
    set(env LC_ALL=C.UTF-8 ${STOPWATCH_TEST_ENV} ${T_ENV})
    if(STOPWATCH_PLATFORM STREQUAL "win32")
        stopwatch_windows_console(${name})
        # Wine's own messages would bury doctest's report.
        list(PREPEND env WINEDEBUG=-all)
    endif()

    set(args --forbid-skips)
    foreach(skip IN LISTS T_ALLOWED_SKIPS)
        list(APPEND args "--allow-skip=${skip}")
    endforeach()
    set(runner "")
    if(T_RUNNER)
        set(runner $<TARGET_FILE:${T_RUNNER}>)
    endif()
    if(T_OWN_PROCESS_LIST AND NOT STOPWATCH_PLATFORM STREQUAL "win32")
        add_test(NAME ${name} COMMAND sh ${_stopwatch_testing_root}/tests/support/own_process_list.sh
            ${runner} $<TARGET_FILE:${name}> ${args})
        # 77: no namespace could be made, which the script says.
        set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
    elseif(T_RUNNER)
        add_test(NAME ${name} COMMAND ${runner} $<TARGET_FILE:${name}> ${args})
    else()
        add_test(NAME ${name} COMMAND ${name} ${args})
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
    if(STOPWATCH_PLATFORM STREQUAL "win32")
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix)
    endif()
endfunction()
