# Windows executables: the entry points' link modes and the program's resources.
#
#   stopwatch_windows_program(TARGET)   the window program: wWinMain or wmain (-municode), no
#                                       console (-mwindows), manifest, icon and version resources
#   stopwatch_windows_console(TARGET)   a console program with wmain (the tests)
#
# Both compile with -municode too, which defines UNICODE and _UNICODE. Every executable is linked
# -static by the toolchain file.

set(STOPWATCH_ICON_ROOT "" CACHE PATH
    "Folder searched first for packaging/precise-stopwatch.ico (the source root when empty)")

set(_stopwatch_windows_dir ${CMAKE_CURRENT_LIST_DIR}/../app/win32)
get_filename_component(_stopwatch_windows_dir ${_stopwatch_windows_dir} ABSOLUTE)
get_filename_component(_stopwatch_source_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
# enable_language works at file scope only.
enable_language(RC)

function(stopwatch_windows_console target)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-municode>)
    target_link_options(${target} PRIVATE -municode)
endfunction()

function(stopwatch_windows_program target)
    stopwatch_windows_console(${target})
    target_link_options(${target} PRIVATE -mwindows)

    set(rc ${_stopwatch_windows_dir}/stopwatch.rc)
    # The version is written in the resource file as it is shown; it must follow the project's.
    file(STRINGS ${rc} file_version REGEX "^FILEVERSION ")
    string(REPLACE "." "," expected "FILEVERSION ${PROJECT_VERSION}")
    if(NOT file_version MATCHES "^${expected}(,0)*$")
        message(FATAL_ERROR "${rc} has '${file_version}' for version ${PROJECT_VERSION}")
    endif()

    set(icon_roots ${_stopwatch_source_root})
    if(STOPWATCH_ICON_ROOT)
        list(PREPEND icon_roots ${STOPWATCH_ICON_ROOT})
    endif()
    list(GET icon_roots 0 icon_root)
    target_sources(${target} PRIVATE ${rc})
    # Source include folders come before the target's on windres' command line.
    set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES
        INCLUDE_DIRECTORIES "${icon_roots}"
        OBJECT_DEPENDS "${_stopwatch_windows_dir}/stopwatch.manifest;${icon_root}/packaging/precise-stopwatch.ico")
endfunction()
