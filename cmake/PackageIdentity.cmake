# Who makes the program, under which licence, and whether this build is a test build: the
# settings both packages read (packaging/ for Debian, packaging/windows/ for the Windows
# installer), so the two cannot say different things.

if(NOT ORMEL_APP_IDENTIFIER MATCHES "^[A-Za-z][A-Za-z0-9_-]*(\\.[A-Za-z][A-Za-z0-9_-]*)+$")
    # The identifier names the desktop entry, the icon and the metainfo; desktops look them up
    # by it, so it must be a valid reverse-domain name. On Windows it names registry keys and
    # the data folders the uninstaller may remove, which this keeps to one plain folder name.
    # https://specifications.freedesktop.org/desktop-entry-spec/latest/file-naming.html
    message(FATAL_ERROR "ORMEL_APP_IDENTIFIER '${ORMEL_APP_IDENTIFIER}' is not a reverse-domain name")
endif()

set(ORMEL_PACKAGE_MAINTAINER "Pellimar Desktop Team <desktop@pellimar.com>" CACHE STRING
    "Maintainer of the packages: the Debian package's Maintainer, the Windows uninstall entry's contact")
# Until a licence is chosen the program is the maker's, all rights reserved.
set(ORMEL_COPYRIGHT_HOLDER "${ORMEL_COMPANY}" CACHE STRING "Copyright holder of the program, the installer's publisher")
set(ORMEL_LICENSE "LicenseRef-proprietary" CACHE STRING
    "Licence of the program as an SPDX identifier; LicenseRef-proprietary means all rights reserved")
set(ORMEL_LICENSE_FILE "" CACHE FILEPATH
    "Full text of ORMEL_LICENSE for the packages' licence files (not needed for LicenseRef-proprietary)")
# The licence text as a paragraph of a Debian copyright file (packaging/copyright.in, the
# program's licence file in both packages): each line indented by one space, an empty line
# written " .".
# https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/#license-field
if(ORMEL_LICENSE_FILE)
    file(STRINGS ${ORMEL_LICENSE_FILE} _lines ENCODING UTF-8)
    set(ORMEL_LICENSE_TEXT "")
    foreach(_line IN LISTS _lines)
        if(_line MATCHES "^[ \t]*$")
            set(_line ".")
        endif()
        string(APPEND ORMEL_LICENSE_TEXT "\n ${_line}")
    endforeach()
elseif(ORMEL_LICENSE STREQUAL "LicenseRef-proprietary")
    set(ORMEL_LICENSE_TEXT "\n All rights reserved.")
else()
    message(FATAL_ERROR "ORMEL_LICENSE is ${ORMEL_LICENSE}: set ORMEL_LICENSE_FILE to its text")
endif()

# The date of the release named by PROJECT_VERSION, as the metainfo's release entry carries it.
# Fixed here rather than taken from the clock so that two builds of one release are identical.
set(ORMEL_RELEASE_DATE "2026-12-30")
string(SUBSTRING "${ORMEL_RELEASE_DATE}" 0 4 ORMEL_RELEASE_YEAR)

# A build that trusts the demo certificate, or that talks to a service on this computer, is a
# test build whatever else it is configured for; its packages say so where anyone installing
# them will see it.
string(REGEX REPLACE ":[0-9]*$" "" _service_name "${ORMEL_SERVICE_HOST}")
set(ORMEL_SERVICE_ON_LOOPBACK OFF)
if(_service_name MATCHES "^(localhost|.+\\.localhost|127\\.[0-9.]+|\\[::1\\])$")
    set(ORMEL_SERVICE_ON_LOOPBACK ON)
endif()
set(ORMEL_PACKAGE_VERSION ${PROJECT_VERSION})
set(ORMEL_TEST_BUILD_NOTE "")
if(ORMEL_TRUST_DEMO_CERT OR ORMEL_SERVICE_ON_LOOPBACK)
    # "~" sorts before the release: a test package never replaces the release of its version,
    # and the release replaces it.
    string(APPEND ORMEL_PACKAGE_VERSION "~demo")
    if(ORMEL_TRUST_DEMO_CERT)
        list(JOIN ORMEL_DEMO_CERT_HOSTS ", " _hosts)
        set(ORMEL_TEST_BUILD_NOTE "Test build: it trusts the demo service's certificate for ${_hosts}.")
    else()
        set(ORMEL_TEST_BUILD_NOTE "Test build: it opens the service at https://${ORMEL_SERVICE_HOST} on this computer.")
    endif()
    message(STATUS "Packages built here are for testing only and versioned ${ORMEL_PACKAGE_VERSION} "
                   "(service ${ORMEL_SERVICE_HOST}; demo certificate trusted: ${ORMEL_TRUST_DEMO_CERT}); "
                   "a release is configured with -DORMEL_TRUST_DEMO_CERT=OFF -DORMEL_SERVICE_HOST=<host>")
endif()
