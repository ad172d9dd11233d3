# SPDX-License-Identifier: GPL-3.0-or-later
# Run by the build (cmake -P): fails when one of FILES includes a header of a folder in FORBIDDEN, i.e. a
# layer reaching up; touches STAMP otherwise.
string(REPLACE "," ";" files "${FILES}")
string(REPLACE "," "|" pattern "${FORBIDDEN}")
foreach(file IN LISTS files)
  file(STRINGS "${file}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${pattern})/")
  if(hits)
    message(FATAL_ERROR "${file} includes a header of a layer above it: ${hits}")
  endif()
endforeach()
file(TOUCH "${STAMP}")
