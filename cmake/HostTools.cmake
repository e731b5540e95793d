# When cross-building, the tools that run during the build (ormel-embed) are built natively in
# a sub-build under <build>/host-tools and imported under their usual target names, so the rest
# of the tree names them the same on every platform. The sub-build is configured and built
# here once, so that a missing native compiler or encoder fails at configure time; the
# host_tools target rebuilds it on every build, which costs nothing when it is up to date.

set(ORMEL_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
set(ORMEL_HOST_EMBED ${ORMEL_HOST_TOOLS_DIR}/ormel-embed)
# The cross settings must not leak into the native build.
set(_host_env ${CMAKE_COMMAND} -E env --unset=CMAKE_TOOLCHAIN_FILE --unset=CC --unset=CXX --unset=CFLAGS
    --unset=CXXFLAGS --unset=LDFLAGS)

if(NOT EXISTS ${ORMEL_HOST_TOOLS_DIR}/CMakeCache.txt)
    message(STATUS "Configuring the native host tools in ${ORMEL_HOST_TOOLS_DIR}")
    execute_process(
        COMMAND ${_host_env} ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}/tools/host -B ${ORMEL_HOST_TOOLS_DIR}
                -G ${CMAKE_GENERATOR} -DCMAKE_BUILD_TYPE=Release
        RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "The native host tools did not configure:\n${_out}")
    endif()
endif()
execute_process(
    COMMAND ${_host_env} ${CMAKE_COMMAND} --build ${ORMEL_HOST_TOOLS_DIR}
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "The native host tools did not build:\n${_out}")
endif()

add_custom_target(host_tools ALL
    COMMAND ${_host_env} ${CMAKE_COMMAND} --build ${ORMEL_HOST_TOOLS_DIR}
    BYPRODUCTS ${ORMEL_HOST_EMBED}
    COMMENT "Building the native host tools")

add_executable(ormel-embed IMPORTED GLOBAL)
# A build machine's program: no emulator in front of it.
set_target_properties(ormel-embed PROPERTIES IMPORTED_LOCATION ${ORMEL_HOST_EMBED} CROSSCOMPILING_EMULATOR "")
