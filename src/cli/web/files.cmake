# SPDX-License-Identifier: GPL-3.0-or-later
# The web pages that telelog-cli serve builds in as resources, relative to this folder.
set(TELELOG_WEB_FILES
  index.html
  estacion.html
  static/common.js
  static/coordinates.js
  static/stations.js
  static/station.js
  static/app.css
  static/favicon.svg
  static/uPlot.iife.min.js
  static/uPlot.min.css
  static/uPlot.LICENSE.txt
  static/uPlot.VERSION.txt
)
