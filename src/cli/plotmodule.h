// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The drawing module telelog-plot for a telelog-cli in programDir: beside it (the build tree), or where the
// package installs it (../libexec/telelog). Empty when neither holds an executable.
QString findPlotModule(const QString &programDir);
