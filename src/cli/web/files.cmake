# SPDX-License-Identifier: GPL-3.0-or-later
# The files of the web pages that telelog-cli serve builds into itself, relative to this folder.
set(TELELOG_WEB_FILES
  index.html
  estacion.html
  static/app.css
)
