// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktopidentity.h"

#include <QGuiApplication>
#include <QIcon>

QString desktopId()
{
    return QStringLiteral(TELELOG_APP_ID);
}

void applyDesktopIdentity()
{
    QGuiApplication::setDesktopFileName(desktopId());
    // The icon is built in: the program shows it also when it runs from its build tree, not installed.
    QIcon icon;
    for (const int size : {48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/apps/%2.png").arg(size).arg(desktopId()),
                     QSize(size, size));
    QGuiApplication::setWindowIcon(icon);
}
