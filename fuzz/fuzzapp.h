// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one offscreen application a fuzz target that drives the window needs, made on first use.

#include <QApplication>
#include <QLoggingCategory>

inline QApplication &fuzzApplication(const char *name)
{
    static int argc = 1;
    static char *argv[] = {const_cast<char *>(name), nullptr};
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The trace and Qt's warnings would cost more than the run itself.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
        return new QApplication(argc, argv);
    }();
    return *app;
}
