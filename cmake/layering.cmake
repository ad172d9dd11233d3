# SPDX-License-Identifier: GPL-3.0-or-later
# The layers of the program, enforced twice over:
# - telelog_headers(TARGET FOLDER) stages the headers of TARGET into include/TARGET/FOLDER/ of the build tree and
#   makes that the only include directory TARGET gives its users, so "FOLDER/x.h" compiles only for a target that
#   links TARGET, and a header of another library (or of the other library in the same folder) does not;
# - telelog_layer(TARGET [USES LAYER...]) checks before TARGET compiles that every include of its sources, quoted
#   or angled, names a file of TARGET itself or of the layers it USES; a quoted include found beside the including
#   file ("../ops/x.h") is checked as well, which the include directories alone cannot stop.
# telelog_check_layers() writes the checks once every layer is declared; a layer's USES are the layers it links.

# The tests, benchmarks and fuzz targets reach every layer, and the fakes, through these.
set(TELELOG_TEST_INCLUDES
    ${PROJECT_SOURCE_DIR}/src
    ${PROJECT_SOURCE_DIR}/src/platform
    ${PROJECT_SOURCE_DIR}/src/platform/fake
    ${PROJECT_SOURCE_DIR}/tests
    ${PROJECT_SOURCE_DIR}/tests/support)

set(TELELOG_INCLUDE_STAGE ${CMAKE_BINARY_DIR}/include)
set(TELELOG_LAYERING_DIR ${CMAKE_BINARY_DIR}/layering)

function(telelog_headers target folder)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(stage ${TELELOG_INCLUDE_STAGE}/${target})
  set(dest ${stage}/${folder})
  file(MAKE_DIRECTORY ${dest})
  set(names)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.h$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${dir}/${source}")
    endif()
    get_filename_component(name "${source}" NAME)
    list(APPEND names ${name})
    set(link "${dest}/${name}")
    # A link already right is left alone, so that its time stays that of the header.
    set(target_of_link "")
    if(IS_SYMLINK "${link}")
      file(READ_SYMLINK "${link}" target_of_link)
    endif()
    if(NOT target_of_link STREQUAL source)
      file(REMOVE "${link}")
      file(CREATE_LINK "${source}" "${link}" SYMBOLIC COPY_ON_ERROR)
    endif()
    set_property(GLOBAL APPEND PROPERTY TELELOG_LAYER_HEADERS "${source}=${target}")
  endforeach()
  # A header renamed or dropped from the sources is no longer reachable under its old name.
  file(GLOB staged RELATIVE "${dest}" "${dest}/*")
  foreach(name IN LISTS staged)
    if(NOT name IN_LIST names)
      file(REMOVE "${dest}/${name}")
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${stage}>)
endfunction()

function(telelog_layer target)
  cmake_parse_arguments(ARG "" "" "USES" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "telelog_layer(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  foreach(layer IN LISTS ARG_USES)
    if(NOT TARGET ${layer})
      message(FATAL_ERROR "telelog_layer(${target}): ${layer} is no target")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TELELOG_LAYERS ${target})
  set_property(GLOBAL PROPERTY TELELOG_USES_${target} ${ARG_USES})
endfunction()

# The layers that LAYER reaches through its USES, at any depth, in OUT.
function(_telelog_reach layer out)
  set(reached)
  set(pending ${layer})
  while(pending)
    list(POP_FRONT pending current)
    get_property(uses GLOBAL PROPERTY TELELOG_USES_${current})
    foreach(used IN LISTS uses)
      if(NOT used IN_LIST reached)
        list(APPEND reached ${used})
        list(APPEND pending ${used})
      endif()
    endforeach()
  endwhile()
  set(${out} ${reached} PARENT_SCOPE)
endfunction()

function(telelog_check_layers)
  get_property(layers GLOBAL PROPERTY TELELOG_LAYERS)
  get_property(headers GLOBAL PROPERTY TELELOG_LAYER_HEADERS)
  set(owners_file ${TELELOG_LAYERING_DIR}/owners.cmake)
  set(owners "# The layer of every staged header, written by cmake/layering.cmake.\n")
  foreach(entry IN LISTS headers)
    string(REGEX MATCH "^(.*)=([^=]*)$" matched "${entry}")
    set(owner ${CMAKE_MATCH_2})
    get_filename_component(header "${CMAKE_MATCH_1}" REALPATH)
    string(APPEND owners "set(\"owner_${header}\" ${owner})\n")
  endforeach()
  file(CONFIGURE OUTPUT ${owners_file} CONTENT "${owners}" @ONLY)

  foreach(target IN LISTS layers)
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    set(files)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.(h|cpp)$")
        if(NOT IS_ABSOLUTE "${source}")
          set(source "${dir}/${source}")
        endif()
        list(APPEND files "${source}")
      endif()
    endforeach()
    get_property(uses GLOBAL PROPERTY TELELOG_USES_${target})
    # The layers a target uses are the layers it links, no more and no fewer.
    get_target_property(links ${target} LINK_LIBRARIES)
    set(linked)
    foreach(link IN LISTS links)
      if(link IN_LIST layers)
        list(APPEND linked ${link})
      endif()
    endforeach()
    set(unnamed ${linked})
    list(REMOVE_ITEM unnamed ${uses} ${target})
    set(unlinked ${uses})
    list(REMOVE_ITEM unlinked ${linked})
    if(unnamed OR unlinked)
      message(FATAL_ERROR "${target} links the layers (${linked}) but its telelog_layer() uses (${uses}): "
                          "name every layer it links after USES, and link every layer named there")
    endif()
    # The layers that reach this one are above it; the rest of those it may not use stand beside it.
    set(above)
    foreach(other IN LISTS layers)
      _telelog_reach(${other} reached)
      if(target IN_LIST reached)
        list(APPEND above ${other})
      endif()
    endforeach()
    set(manifest ${TELELOG_LAYERING_DIR}/${target}.cmake)
    file(GENERATE OUTPUT ${manifest} CONTENT
"# What cmake/checkincludes.cmake checks for ${target}, written by cmake/layering.cmake.
set(LAYER ${target})
set(LAYER_DIR \"${dir}\")
set(PROJECT_ROOT \"${PROJECT_SOURCE_DIR}\")
set(SOURCE_ROOT \"${PROJECT_SOURCE_DIR}/src\")
set(FILES \"${files}\")
set(SEARCH \"$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>\")
set(USES \"${uses}\")
set(ABOVE \"${above}\")
include(\"${owners_file}\")
")
    set(stamp ${TELELOG_LAYERING_DIR}/${target}.checked)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/checkincludes.cmake
      DEPENDS ${files} ${manifest} ${owners_file} ${PROJECT_SOURCE_DIR}/cmake/checkincludes.cmake
      COMMENT "Checking that ${target} includes only its own headers and those of the layers it uses"
      VERBATIM)
    add_custom_target(${target}_layering DEPENDS ${stamp})
    add_dependencies(${target} ${target}_layering)
  endforeach()
endfunction()
