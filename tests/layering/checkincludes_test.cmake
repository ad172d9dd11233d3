# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DCHECK=cmake/checkincludes.cmake -DFIXTURE=tests/layering/fixture -DWORK=DIR -DLAYERING=BUILD/layering -P:
# the include check fails on the fixture's upward includes, quoted and angled, naming file, line and layer, lets
# the fixture's clean files through, and passes every layer of the real tree.
cmake_minimum_required(VERSION 3.25)
foreach(var CHECK FIXTURE WORK LAYERING)
  if(NOT ${var})
    message(FATAL_ERROR "checkincludes_test.cmake: no ${var} given")
  endif()
endforeach()
get_filename_component(FIXTURE "${FIXTURE}" REALPATH)
get_filename_component(LAYERING "${LAYERING}" REALPATH)
set(src "${FIXTURE}/src")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# The fixture's protocol layer uses its data layer; ops stands above it; extra/ is no layer. Its include directory
# is the whole tree, as when every library gave src/ to its users.
file(WRITE "${WORK}/owners.cmake"
  "set(\"owner_${src}/data/values.h\" fixture_data)\n"
  "set(\"owner_${src}/ops/download.h\" fixture_ops)\n"
  "set(\"owner_${src}/protocol/exchange.h\" fixture_protocol)\n")
function(write_manifest name)
  list(TRANSFORM ARGN PREPEND "${src}/protocol/" OUTPUT_VARIABLE files)
  file(WRITE "${WORK}/${name}.cmake"
    "set(LAYER fixture_protocol)\n"
    "set(LAYER_DIR \"${src}/protocol\")\n"
    "set(PROJECT_ROOT \"${FIXTURE}\")\n"
    "set(BINARY_ROOT \"${WORK}\")\n"
    "set(SOURCE_ROOT \"${src}\")\n"
    "set(FILES \"${files}\")\n"
    "set(SEARCH \"${src}\")\n"
    "set(USES fixture_data)\n"
    "set(ABOVE fixture_ops)\n"
    "include(\"${WORK}/owners.cmake\")\n")
endfunction()

function(run_check manifest stamp)
  execute_process(COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DSTAMP=${stamp} -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc "${rc}" PARENT_SCOPE)
  set(output "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures)
# expect(TEXT CONDITION...): TEXT is a failure unless CONDITION holds.
macro(expect text)
  if(NOT (${ARGN}))
    list(APPEND failures "${text}")
  endif()
endmacro()

write_manifest(upward upward.cpp exchange.h clean.cpp)
run_check("${WORK}/upward.cmake" "${WORK}/upward.checked")
expect("the check passed a layer that includes the one above it" NOT rc EQUAL 0)
expect("a failed check touched its stamp" NOT EXISTS "${WORK}/upward.checked")
foreach(line
    "src/protocol/upward.cpp:3: #include \"../ops/download.h\" names src/ops/download.h of the layer fixture_ops, above fixture_protocol (fixture_protocol uses fixture_data)"
    "src/protocol/upward.cpp:4: #include <ops/download.h> names src/ops/download.h of the layer fixture_ops, above fixture_protocol (fixture_protocol uses fixture_data)"
    "src/protocol/upward.cpp:5: #include \"../extra/helper.h\" names src/extra/helper.h, a file of no layer (fixture_protocol uses fixture_data)")
  string(FIND "${output}" "${line}" at)
  expect("no line \"${line}\"" NOT at EQUAL -1)
endforeach()
foreach(clean "upward.cpp:2:" "exchange.h" "clean.cpp")
  string(FIND "${output}" "${clean}" at)
  expect("an include of the layer itself or of the layer it uses reported (${clean})" at EQUAL -1)
endforeach()

write_manifest(clean exchange.h clean.cpp)
run_check("${WORK}/clean.cmake" "${WORK}/clean.checked")
expect("the check failed a layer that includes its own headers and those of the layer it uses" rc EQUAL 0)
expect("a passed check left its stamp untouched" EXISTS "${WORK}/clean.checked")

# The real tree: every layer's manifest, those of the libraries named here among them.
file(GLOB manifests "${LAYERING}/*.cmake")
list(FILTER manifests EXCLUDE REGEX "/owners\\.cmake$")
foreach(layer telelog_platform_core telelog_protocol telelog_session telelog_ops telelog_app telelog-cli)
  expect("no check of ${layer} in ${LAYERING}" "${LAYERING}/${layer}.cmake" IN_LIST manifests)
endforeach()
foreach(manifest IN LISTS manifests)
  get_filename_component(layer "${manifest}" NAME_WE)
  run_check("${manifest}" "")
  expect("the real layer ${layer} fails its check:\n${output}" rc EQUAL 0)
endforeach()

if(failures)
  list(JOIN failures "\n" report)
  message(FATAL_ERROR "${report}\n\nThe check's output on the fixture:\n${output}")
endif()
list(LENGTH manifests count)
message(STATUS "The fixture's upward includes are refused; ${count} layers of the tree pass")
