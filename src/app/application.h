// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

// What the host knows the program by (name, version) and Qt's own texts in Spanish. No display name is set:
// the window system would append it to every title ("TeleLog de VINTOR v1.10 — TeleLog").
void setUpApplication(QCoreApplication &app);

// The answer to the program's arguments. It takes none but --help and --version, which are answered on
// standard output; anything else is refused with one line on standard error and status 2.
struct CommandLineAnswer
{
    bool runWindow = true;
    int status = 0;
    QString out;
    QString err;
};
CommandLineAnswer readCommandLine(const QStringList &arguments);
