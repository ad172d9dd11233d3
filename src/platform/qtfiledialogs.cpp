// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtfiledialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

QString QtFileDialogs::openFile(const QString &filter, const QString &initialFolder)
{
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), m_title,
                                        resolveInitialFolder(initialFolder), qtFilter(filter));
}

QString QtFileDialogs::saveFile(const QString &filter, const QString &initialFolder,
                                const QString &proposedName)
{
    const QString start = QDir(resolveInitialFolder(initialFolder)).filePath(proposedName);
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), m_title, start, qtFilter(filter));
}

QString QtFileDialogs::qtFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts.at(i).trimmed();
        const QString pattern = parts.at(i + 1).trimmed();
        if (description.contains(QLatin1Char('(')))
            filters.append(description);
        else
            filters.append(QStringLiteral("%1 (%2)").arg(description, pattern));
    }
    if (filters.isEmpty())
        return filter;
    return filters.join(QLatin1String(";;"));
}

QString QtFileDialogs::resolveInitialFolder(const QString &asked)
{
    if (!asked.isEmpty() && QFileInfo(asked).isDir())
        return QDir::cleanPath(QDir::fromNativeSeparators(asked));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}
