// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The name of the number-th file of a series that must not replace one another (a second download of the
// day): number 1 is the name itself; from 2 on "_number" goes before the extension, or at the end of a name
// without one. "Norte 7_9_2016.CSV" and "Norte 7_9_2016.rgt" become "Norte 7_9_2016_2.CSV" and
// "Norte 7_9_2016_2.rgt", so files that belong together keep one number. An extension is a last "." of the
// file name followed only by letters and digits, so "Sta. Rosa 7_9_2016" has none; the folder is left as it
// is.
QString numberedName(const QString &path, int number);
