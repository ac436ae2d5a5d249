# Debian's hardening flags, as dpkg-buildflags gives them with every feature on (fortified functions,
# stack protection, relocations read-only and bound at start), for every target of a Linux build that
# optimises: _FORTIFY_SOURCE needs optimisation, and the Debug trees (the sanitizers') go without.
# The build type keeps its own -O and -g; without dpkg-buildflags the build goes unhardened.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
    message(STATUS "dpkg-buildflags not found: the program is built without Debian's hardening flags")
    return()
endif()
set(_optimised $<NOT:$<CONFIG:Debug>>)
foreach(_kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${_kind}
        OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(_flags UNIX_COMMAND "${_flags}")
    list(FILTER _flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*)$")
    if(_kind STREQUAL "LDFLAGS")
        add_link_options("$<${_optimised}:${_flags}>")
    else()
        add_compile_options("$<${_optimised}:${_flags}>")
    endif()
endforeach()
