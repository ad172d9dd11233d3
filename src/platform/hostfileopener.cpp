#include "hostfileopener.h"

#include <QDesktopServices>
#include <QUrl>

bool HostFileOpener::open(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
