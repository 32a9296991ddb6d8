# CPack pre-build script: writes the package's Debian changelog into the
# staging tree, usr/share/doc/arkavo/changelog.gz, from
# packaging/debian/changelog.in with the package's maintainer in every
# entry's trailer line. Runs in CPack, so the maintainer is the one the
# package is made with (scripts/package.sh --maintainer, or the build's
# ARKAVO_PACKAGE_MAINTAINER), and the newest entry must be the version the
# package has.

cmake_policy(VERSION 3.25)

set(ARKAVO_PACKAGE_MAINTAINER "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
if(NOT ARKAVO_PACKAGE_MAINTAINER MATCHES "^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ .]+>$")
  message(FATAL_ERROR "The package needs its maintainer as \"Name <address>\", not "
                      "'${ARKAVO_PACKAGE_MAINTAINER}' (scripts/package.sh --maintainer)")
endif()
file(READ "${CPACK_ARKAVO_PACKAGING_DIR}/debian/changelog.in" template)
if(NOT template MATCHES "^arkavo \\(([^)]+)\\) ")
  message(FATAL_ERROR "packaging/debian/changelog.in does not begin with an entry of arkavo")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "packaging/debian/changelog.in has no entry for version "
                      "${CPACK_PACKAGE_VERSION} on top (its newest is ${CMAKE_MATCH_1})")
endif()
set(doc "${CPACK_TEMPORARY_DIRECTORY}/usr/share/doc/arkavo")
file(MAKE_DIRECTORY "${doc}")
string(CONFIGURE "${template}" changelog @ONLY)
file(WRITE "${doc}/changelog" "${changelog}")
# Compressed as Debian's tools compress it: at the highest level, without
# the file's name and time, so that the same source gives the same bytes.
execute_process(COMMAND gzip -9nf "${doc}/changelog" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the changelog")
endif()
