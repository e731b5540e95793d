# The Windows build's libraries. Included from the top-level CMakeLists when WIN32.

add_subdirectory(${PROJECT_SOURCE_DIR}/third_party ${CMAKE_BINARY_DIR}/third_party)
set(ORMEL_BROTLI_DEC ormel_brotlidec)
set(ORMEL_SPNG ormel_spng)

# nlohmann-json is header-only: Debian's header serves the cross build too. It is copied into
# the build tree so that the build machine's /usr/include, whose C library headers are not
# mingw's, never reaches the cross compiler's include path.
find_path(ORMEL_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(STRINGS ${ORMEL_NLOHMANN_JSON_DIR}/nlohmann/json.hpp _major REGEX "#define NLOHMANN_JSON_VERSION_MAJOR [0-9]+")
file(STRINGS ${ORMEL_NLOHMANN_JSON_DIR}/nlohmann/json.hpp _minor REGEX "#define NLOHMANN_JSON_VERSION_MINOR [0-9]+")
string(REGEX MATCH "[0-9]+$" _major "${_major}")
string(REGEX MATCH "[0-9]+$" _minor "${_minor}")
if(_major LESS 3 OR (_major EQUAL 3 AND _minor LESS 10))
    message(FATAL_ERROR "nlohmann-json ${_major}.${_minor} found; 3.10 or newer is needed")
endif()
file(COPY ${ORMEL_NLOHMANN_JSON_DIR}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/cross-include)
add_library(ormel_nlohmann_json INTERFACE)
target_include_directories(ormel_nlohmann_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/cross-include)
add_library(nlohmann_json::nlohmann_json ALIAS ormel_nlohmann_json)

# GoogleTest from Debian's source package, compiled for Windows with the tests.
if(ORMEL_BUILD_TESTS)
    set(ORMEL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian: googletest)")
    if(NOT EXISTS ${ORMEL_GTEST_SOURCE}/CMakeLists.txt)
        message(FATAL_ERROR "GoogleTest's sources are not at ${ORMEL_GTEST_SOURCE} (Debian package googletest)")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(${ORMEL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    foreach(t gtest gtest_main gmock gmock_main)
        target_compile_options(${t} PRIVATE -w)
        if(NOT TARGET GTest::${t})
            add_library(GTest::${t} ALIAS ${t})
        endif()
    endforeach()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/WebView2.cmake)
