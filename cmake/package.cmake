# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package made by CPack from the install rules (scripts/package: cpack -G DEB).
if(NOT UNIX OR APPLE)
  return()
endif()

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE TELELOG_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
if(NOT TELELOG_DEB_ARCH)
  set(TELELOG_DEB_ARCH "${CMAKE_SYSTEM_PROCESSOR}")
endif()
set(TELELOG_DEB_VERSION "${PROJECT_VERSION}-${TELELOG_DEBIAN_REVISION}")
set(TELELOG_DEB_FILE ${PROJECT_BINARY_DIR}/${TELELOG_PACKAGE_NAME}_${TELELOG_DEB_VERSION}_${TELELOG_DEB_ARCH}.deb)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TELELOG_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "TeleLog developers")
set(CPACK_PACKAGE_CONTACT "TeleLog developers <telelog@vintor.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set up, download and watch a weather-station data logger")
# The extended description, in lines short enough for a terminal.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "TeleLog is a desktop tool, in Spanish, for the operator of an automatic"
  "weather station. It talks to the station's data logger over a serial line:"
  "it finds the port on which the logger answers, reads and writes the logger's"
  "configuration, downloads its memory into a comma-separated file for a"
  "spreadsheet and shows the sensors live."
  "A simulated logger, /usr/libexec/telelog/telelog-logger-sim, lets the"
  "program be tried without one.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME ${TELELOG_PACKAGE_NAME}_${TELELOG_DEB_VERSION}_${TELELOG_DEB_ARCH}.deb)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TELELOG_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TELELOG_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TELELOG_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so not found among the shared libraries: the Spanish texts of Qt's own dialogs, the
# platform plugins without which no window opens, and the SQLite driver of the default station archive
# (libqt6sql6 itself only recommends one driver of several, which a PostgreSQL driver would satisfy).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, qt6-qpa-plugins, libqt6sql6-sqlite")
# An archive on a PostgreSQL server needs its driver; most stations keep the SQLite file.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
