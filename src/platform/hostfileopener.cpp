// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostfileopener.h"

#include <QDesktopServices>
#include <QUrl>

bool HostFileOpener::open(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
