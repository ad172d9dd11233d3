# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules (GNUInstallDirs): the programs, and on Linux the desktop entry, icons, AppStream metadata, manual
# pages, the simulated logger and the package documents.
include(GNUInstallDirs)

install(TARGETS telelog RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NOT UNIX OR APPLE)
  return()
endif()

set(TELELOG_PACKAGE_NAME "telelog")
set(TELELOG_HOMEPAGE "https://${TELELOG_MAKER_WEB}/telelog/")
set(TELELOG_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
set(TELELOG_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TELELOG_PACKAGE_NAME})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TELELOG_CHANGELOG})

# The Debian changelog is the record of releases: its newest entry gives the package revision and the release
# date that the AppStream metadata carries.
file(STRINGS ${TELELOG_CHANGELOG} telelog_changelog_head LIMIT_COUNT 1)
if(NOT telelog_changelog_head MATCHES "^${TELELOG_PACKAGE_NAME} \\(([^)]+)-([0-9]+)\\)")
  message(FATAL_ERROR "packaging/debian/changelog: no \"${TELELOG_PACKAGE_NAME} (VERSION-REVISION)\" first line")
endif()
set(TELELOG_CHANGELOG_VERSION ${CMAKE_MATCH_1})
set(TELELOG_DEBIAN_REVISION ${CMAKE_MATCH_2})
if(NOT TELELOG_CHANGELOG_VERSION STREQUAL PROJECT_VERSION)
  message(WARNING "packaging/debian/changelog describes ${TELELOG_CHANGELOG_VERSION}, the project is "
                  "${PROJECT_VERSION}: add a changelog entry for the release")
endif()
file(STRINGS ${TELELOG_CHANGELOG} telelog_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT telelog_changelog_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/debian/changelog: the newest entry has no \" -- NAME <MAIL>  DATE\" line")
endif()
set(telelog_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND telelog_months ${CMAKE_MATCH_2} telelog_month)
math(EXPR telelog_month "${telelog_month} + 1" OUTPUT_FORMAT DECIMAL)
string(LENGTH "${CMAKE_MATCH_1}" telelog_day_digits)
set(telelog_day ${CMAKE_MATCH_1})
if(telelog_day_digits EQUAL 1)
  set(telelog_day "0${telelog_day}")
endif()
if(telelog_month LESS 10)
  set(telelog_month "0${telelog_month}")
endif()
set(TELELOG_RELEASE_DATE "${CMAKE_MATCH_3}-${telelog_month}-${telelog_day}")

set(TELELOG_DESKTOP_FILE ${PROJECT_SOURCE_DIR}/data/${TELELOG_APP_ID}.desktop)
set(TELELOG_METAINFO_FILE ${PROJECT_BINARY_DIR}/data/${TELELOG_APP_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/data/${TELELOG_APP_ID}.metainfo.xml.in ${TELELOG_METAINFO_FILE} @ONLY)

install(FILES ${TELELOG_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TELELOG_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# Manual pages and the changelog go compressed, as Debian ships them: gzip -n keeps the name and time out, so the
# package is the same on every build.
find_program(TELELOG_GZIP gzip REQUIRED)
function(telelog_gzip source output)
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${TELELOG_GZIP} -9nc ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${source}")
endfunction()

# Every manual page of docs/, so that each program's page is installed once its source is there; the Spanish
# ones of docs/es/ go where man finds them under a Spanish locale.
set(telelog_compressed)
foreach(language en es)
  if(language STREQUAL "en")
    set(sources ${PROJECT_SOURCE_DIR}/docs)
    set(section man1)
  else()
    set(sources ${PROJECT_SOURCE_DIR}/docs/${language})
    set(section ${language}/man1)
  endif()
  file(GLOB pages CONFIGURE_DEPENDS ${sources}/*.1)
  foreach(page ${pages})
    get_filename_component(name ${page} NAME)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/compressed/${section}/${name}.gz)
    telelog_gzip(${page} ${output})
    list(APPEND telelog_compressed ${output})
    install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/${section})
  endforeach()
endforeach()
set(telelog_changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/compressed/changelog.Debian.gz)
telelog_gzip(${TELELOG_CHANGELOG} ${telelog_changelog_gz})
add_custom_target(telelog_compressed_docs ALL DEPENDS ${telelog_compressed} ${telelog_changelog_gz})

install(FILES ${telelog_changelog_gz} ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${TELELOG_DOC_DIR})

# The web service's unit, installed and never enabled: the administrator enables it for one user.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/telelog-serve@.service DESTINATION lib/systemd/system)

# The simulated logger, for trying the program without a logger: a program of its own, outside the PATH.
add_executable(telelog-logger-sim ${PROJECT_SOURCE_DIR}/tools/logger-sim/main.cpp)
target_link_libraries(telelog-logger-sim PRIVATE logger_sim_core)
install(TARGETS telelog-logger-sim RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/${TELELOG_PACKAGE_NAME})
