# The portable zip of the Windows build, made by `cmake --build build-win --target package`:
# precise-stopwatch-VERSION-win64.zip (win32 for a 32-bit tree), which unpacks to a folder of the
# same name holding stopwatch.exe and README.txt. It takes the place of the Debian package's CPack
# settings in a Windows tree.
#
#   stopwatch_windows_package(TARGET)

get_filename_component(_stopwatch_package_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# A macro: CPack takes its settings from the scope it is included in.
macro(stopwatch_windows_package target)
    install(TARGETS ${target} RUNTIME DESTINATION .)
    install(FILES ${_stopwatch_package_root}/packaging/windows/README.txt DESTINATION .)

    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(CPACK_SYSTEM_NAME win64)
    else()
        set(CPACK_SYSTEM_NAME win32)
    endif()
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_NAME precise-stopwatch)
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    # The build's debug information stays in build-win; users get the stripped program.
    set(CPACK_STRIP_FILES ON)
    include(CPack)
endmacro()
