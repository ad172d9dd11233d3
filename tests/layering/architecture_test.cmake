# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DLINKS=BUILD/layering/links.txt -DPAGE=docs/architecture.md -P: the page shows the links between the
# layers as the build has them.
cmake_minimum_required(VERSION 3.25)
file(READ "${LINKS}" links)
file(READ "${PAGE}" page)
string(FIND "${page}" "```text\n${links}```" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE} does not show the links between the layers as the build has them; the table is:\n"
                      "```text\n${links}```")
endif()
