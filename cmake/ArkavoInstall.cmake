# How Arkavo is installed and packaged.
#
# The program finds arkavo.conf, Yedekler and Logs beside its executable, so
# an installation is one folder (default /opt/arkavo):
#
#   arkavo, arkavo-encode-password     the executables
#   arkavo.conf.example                every setting, commented
#   arkavo.conf                        made once from the example (0600)
#   Yedekler/, Logs/                   made once (0700)
#   LICENSES/                          the licences of the linked libraries
#   share/applications/arkavo.desktop, share/icons/.../arkavo.svg
#   lib/systemd/system/arkavo-{backup,verify}.{service,timer}, arkavo-binlog.service,
#   arkavo-alert@.service
#
# Three install components keep `cmake --install` and the Debian package
# apart:
#   program  everything both ship (executables, example, licences);
#   local    the rest of a plain `cmake --install`: the installation's own
#            files and folders, and the desktop entry and units written for
#            the prefix given at install time;
#   system   the package's desktop entry, icon and units in the system's
#            folders, for the fixed prefix ARKAVO_PACKAGE_PREFIX. Excluded
#            from a plain install; CPack installs `program` and `system`,
#            and the package's postinst makes what `local` makes.

# The default prefix is /opt/arkavo, also in a build tree configured before
# the program had install rules (its cache holds CMake's own /usr/local,
# where the program's folders would land among everyone else's).
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR
   (NOT DEFINED CACHE{ARKAVO_INSTALL_RULES} AND CMAKE_INSTALL_PREFIX STREQUAL "/usr/local"))
  set(CMAKE_INSTALL_PREFIX /opt/arkavo CACHE PATH "Where cmake --install lays the program out" FORCE)
endif()
set(ARKAVO_INSTALL_RULES ON CACHE INTERNAL "The tree has been configured with the install rules")
set(ARKAVO_PACKAGE_PREFIX /opt/arkavo)
set(ARKAVO_SERVICE_USER arkavo CACHE STRING "The system user that runs arkavo-backup.service")
set(ARKAVO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME program)

# --- program: what both a plain install and the package hold -------------

install(TARGETS arkavo arkavo-encode-password RUNTIME DESTINATION . COMPONENT program)
install(FILES ${ARKAVO_PACKAGING_DIR}/arkavo.conf.example DESTINATION . COMPONENT program)
# LICENSES is written from the libraries the built executables name.
install(CODE "set(ARKAVO_LINKED_EXECUTABLES \"$<TARGET_FILE:arkavo>;$<TARGET_FILE:arkavo-encode-password>\")"
        COMPONENT program)
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/ArkavoInstallLicences.cmake COMPONENT program)

# --- local: the rest of a plain install, for the prefix of that install --

configure_file(${PROJECT_SOURCE_DIR}/cmake/ArkavoInstallLocal.cmake.in
               ${CMAKE_BINARY_DIR}/ArkavoInstallLocal.cmake @ONLY)
install(SCRIPT ${CMAKE_BINARY_DIR}/ArkavoInstallLocal.cmake COMPONENT local)

# --- system: the package's files in the system's folders ------------------

include(${PROJECT_SOURCE_DIR}/cmake/ArkavoUnitFiles.cmake)
arkavo_write_integration_files("${ARKAVO_PACKAGE_PREFIX}" "${ARKAVO_SERVICE_USER}" arkavo
                               ${CMAKE_BINARY_DIR}/package-files)
install(FILES ${CMAKE_BINARY_DIR}/package-files/arkavo-backup.service
              ${CMAKE_BINARY_DIR}/package-files/arkavo-backup.timer
              ${CMAKE_BINARY_DIR}/package-files/arkavo-verify.service
              ${CMAKE_BINARY_DIR}/package-files/arkavo-verify.timer
              ${CMAKE_BINARY_DIR}/package-files/arkavo-binlog.service
              ${CMAKE_BINARY_DIR}/package-files/arkavo-alert@.service
        DESTINATION /usr/lib/systemd/system COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/package-files/arkavo.desktop
        DESTINATION /usr/share/applications COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${ARKAVO_PACKAGING_DIR}/arkavo.svg
        DESTINATION /usr/share/icons/hicolor/scalable/apps COMPONENT system EXCLUDE_FROM_ALL)
# What Debian's tools ask of every package: its copyright file, its changelog
# (written by CPack, with the package's maintainer: ArkavoPackageDocs.cmake),
# and the reasons where the package departs from Debian's rules on purpose.
install(FILES ${ARKAVO_PACKAGING_DIR}/debian/copyright
        DESTINATION /usr/share/doc/arkavo COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${ARKAVO_PACKAGING_DIR}/debian/lintian-overrides
        DESTINATION /usr/share/lintian/overrides RENAME arkavo COMPONENT system EXCLUDE_FROM_ALL)

# --- The Debian package ---------------------------------------------------

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE ARKAVO_DEB_ARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT ARKAVO_DEB_ARCH)
  set(ARKAVO_DEB_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()
foreach(script postinst postrm)
  configure_file(${ARKAVO_PACKAGING_DIR}/debian/${script}.in ${CMAKE_BINARY_DIR}/package-files/${script} @ONLY)
endforeach()
configure_file(${ARKAVO_PACKAGING_DIR}/debian/prerm ${CMAKE_BINARY_DIR}/package-files/prerm COPYONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME arkavo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Arkavo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Backs up and restores the Selvira MySQL databases")
# Debian's long description, after the summary line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Arkavo writes one self-contained SQL script per Selvira database of the
local MariaDB server (127.0.0.1:3314), packs it into a ZIP archive and
restores such an archive. It has one window and an automatic mode for
schedulers. The package brings a systemd timer for a nightly backup of
every selvira_ schema, installed but not enabled.")
# The package always installs into ARKAVO_PACKAGE_PREFIX, whatever prefix
# the build tree was configured with; its units and postinst name it.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${ARKAVO_PACKAGE_PREFIX})
set(CPACK_PACKAGING_INSTALL_PREFIX ${ARKAVO_PACKAGE_PREFIX})
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Arkavo;program;/;${CMAKE_BINARY_DIR};Arkavo;system;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_NAME arkavo)
set(CPACK_DEBIAN_FILE_NAME arkavo_${PROJECT_VERSION}_${ARKAVO_DEB_ARCH}.deb)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ARKAVO_DEB_ARCH})
# The maintainer is whoever makes and supports the package for its machines,
# a setting of the build ("Name <address>"); scripts/package.sh --maintainer
# overrides it for one package. A package is not made without one.
set(ARKAVO_PACKAGE_MAINTAINER "" CACHE STRING
    "The Debian package's maintainer, as \"Name <address>\"")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ARKAVO_PACKAGE_MAINTAINER}")
set(CPACK_ARKAVO_PACKAGING_DIR ${ARKAVO_PACKAGING_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/ArkavoPackageDocs.cmake)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names the packages of the libraries the executables link;
# passwd brings useradd for the service user. Qt's Turkish translations make
# the file dialog and the standard buttons speak the window's language.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS passwd)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "rclone, qt6-translations-l10n")
# The mail alerts go through the machine's sendmail interface; msmtp's works
# within the units' confinement as it is.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "msmtp-mta")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/package-files/postinst ${CMAKE_BINARY_DIR}/package-files/prerm
    ${CMAKE_BINARY_DIR}/package-files/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
