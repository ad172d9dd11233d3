// SPDX-License-Identifier: GPL-3.0-or-later
#include "numberedname.h"

#include <algorithm>

QString numberedName(const QString &path, int number)
{
    if (number <= 1)
        return path;
    const qsizetype nameStart = path.lastIndexOf(u'/') + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    const QStringView extension = dot < nameStart ? QStringView() : QStringView(path).sliced(dot + 1);
    // A name that starts with its only dot (".perfil") is all name.
    const bool hasExtension =
        dot > nameStart && !extension.isEmpty() &&
        std::all_of(extension.begin(), extension.end(), [](QChar ch) { return ch.isLetterOrNumber(); });
    const qsizetype at = hasExtension ? dot : path.size();
    return path.left(at) + u'_' + QString::number(number) + path.mid(at);
}
