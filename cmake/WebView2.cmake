# The WebView2 SDK of the Windows build: its header (compiled as it ships) and its loader DLL,
# which the executable loads at run time from its own folder. Included from WindowsDeps.cmake.
#
# scripts/install-deps.sh restores the pinned package (cmake/nuget/webview2-sdk.csproj)
# into the NuGet cache below; -DORMEL_WEBVIEW2_SDK=<folder> names another unpacked copy of the
# same package (a .nupkg is a zip). Without it the shell makes its stand-in browser area.

file(READ ${CMAKE_CURRENT_LIST_DIR}/nuget/webview2-sdk.csproj _csproj)
string(REGEX MATCH "Include=\"Microsoft.Web.WebView2\" Version=\"\\[([0-9.]+)\\]\"" _ "${_csproj}")
set(ORMEL_WEBVIEW2_VERSION ${CMAKE_MATCH_1})

if(DEFINED ENV{ORMEL_NUGET_CACHE})
    set(_nuget_cache $ENV{ORMEL_NUGET_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(_nuget_cache $ENV{XDG_CACHE_HOME}/ormel/nuget)
else()
    set(_nuget_cache $ENV{HOME}/.cache/ormel/nuget)
endif()
set(ORMEL_WEBVIEW2_SDK ${_nuget_cache}/microsoft.web.webview2/${ORMEL_WEBVIEW2_VERSION}
    CACHE PATH "The unpacked Microsoft.Web.WebView2 package; none there: the stand-in browser area")

set(ORMEL_WEBVIEW2_INCLUDE ${ORMEL_WEBVIEW2_SDK}/build/native/include)
set(ORMEL_WEBVIEW2_LOADER ${ORMEL_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll)
set(ORMEL_WEBVIEW2_LICENSE ${ORMEL_WEBVIEW2_SDK}/LICENSE.txt)
if(EXISTS ${ORMEL_WEBVIEW2_INCLUDE}/WebView2.h AND EXISTS ${ORMEL_WEBVIEW2_LOADER}
   AND EXISTS ${ORMEL_WEBVIEW2_LICENSE})
    set(ORMEL_HAVE_WEBVIEW2 ON)
    message(STATUS "WebView2 SDK: ${ORMEL_WEBVIEW2_SDK}; the window hosts the embedded browser")
    # The header and our shim for what MSVC's headers provide; SYSTEM, so the SDK's own code
    # is not held to this tree's warnings.
    add_library(ormel_webview2_sdk INTERFACE)
    target_include_directories(ormel_webview2_sdk SYSTEM INTERFACE
        ${CMAKE_CURRENT_LIST_DIR}/webview2/shim ${ORMEL_WEBVIEW2_INCLUDE})
    # The loader and the SDK's licence beside the executable, where the host and the
    # installer take them from.
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/licenses)
    configure_file(${ORMEL_WEBVIEW2_LOADER} ${CMAKE_BINARY_DIR}/WebView2Loader.dll COPYONLY)
    configure_file(${ORMEL_WEBVIEW2_LICENSE} ${CMAKE_BINARY_DIR}/licenses/WebView2-LICENSE.txt COPYONLY)
    install(FILES ${CMAKE_BINARY_DIR}/WebView2Loader.dll DESTINATION .)
    install(FILES ${CMAKE_BINARY_DIR}/licenses/WebView2-LICENSE.txt DESTINATION licenses)
else()
    set(ORMEL_HAVE_WEBVIEW2 OFF)
    message(STATUS "WebView2 SDK: not found at ${ORMEL_WEBVIEW2_SDK} (scripts/install-deps.sh windows "
                   "restores it); this build makes the stand-in browser area")
endif()
