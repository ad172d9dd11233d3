# SPDX-License-Identifier: GPL-3.0-or-later
# telelog_layer(TARGET ABOVE...): the build of TARGET fails when one of its sources includes a header of the
# folders ABOVE (e.g. "ops" for "ops/..."), so that no include runs back up the layers.
function(telelog_layer target)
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
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.layering")
  list(JOIN files "," file_list)
  list(JOIN ARGN "," forbidden)
  add_custom_command(OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -DFILES=${file_list} -DFORBIDDEN=${forbidden} -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/checkincludes.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/checkincludes.cmake
    COMMENT "Checking that ${target} includes nothing of the layers above it"
    VERBATIM)
  add_custom_target(${target}_layering DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_layering)
endfunction()
