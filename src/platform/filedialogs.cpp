// SPDX-License-Identifier: GPL-3.0-or-later
#include "filedialogs.h"

#include <QFileInfo>

#include <algorithm>

QString FileDialogs::withDefaultSuffix(const QString &chosen, const QString &suffix)
{
    if (chosen.isEmpty() || suffix.isEmpty())
        return chosen;
    const QString name = QFileInfo(chosen).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QStringView extension = dot < 0 ? QStringView() : QStringView(name).sliced(dot + 1);
    const bool hasExtension =
        !extension.isEmpty() &&
        std::all_of(extension.begin(), extension.end(), [](QChar ch) { return ch.isLetterOrNumber(); });
    if (hasExtension)
        return chosen;
    return chosen + (name.endsWith(u'.') ? suffix : u'.' + suffix);
}
