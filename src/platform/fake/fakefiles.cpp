// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakefiles.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

std::optional<QByteArray> MemoryFiles::readPrefix(const QString &path, qint64 maxBytes, QString *error)
{
    const auto it = files.constFind(followed(path));
    if (failRead || it == files.constEnd()) {
        if (error)
            *error = failure(QStringLiteral("leer"), path,
                             failRead ? QStringLiteral("error de lectura") : QStringLiteral("no existe"));
        return std::nullopt;
    }
    return it->left(qMax<qint64>(0, maxBytes));
}

bool MemoryFiles::writeAll(const QString &path, const QByteArray &bytes, QString *error)
{
    if (failWrite || failWritesTo.contains(path)) {
        if (error)
            *error = failure(QStringLiteral("escribir"), path, QStringLiteral("error de escritura"));
        return false;
    }
    files.insert(followed(path), bytes);
    return true;
}

Files::NewFile MemoryFiles::writeNew(const QString &path, const QByteArray &bytes, QString *error)
{
    if (files.contains(path) || links.contains(path))
        return NewFile::NameTaken;
    if (takenByAnother.contains(path)) {
        files.insert(path, otherBytes);
        return NewFile::NameTaken;
    }
    if (failWrite || failWritesTo.contains(path)) {
        if (error)
            *error = failure(QStringLiteral("escribir"), path, QStringLiteral("error de escritura"));
        return NewFile::Failed;
    }
    files.insert(path, bytes);
    return NewFile::Written;
}

bool MemoryFiles::remove(const QString &path, QString *error)
{
    if (files.remove(path) == 0) {
        if (error)
            *error = failure(QStringLiteral("borrar"), path, QStringLiteral("no existe"));
        return false;
    }
    removed.append(path);
    return true;
}

bool MemoryFiles::makeFolders(const QString &path, QString *error)
{
    if (failWrite || failWritesTo.contains(path)) {
        if (error)
            *error = failure(QStringLiteral("crear la carpeta"), path, QStringLiteral("error de escritura"));
        return false;
    }
    if (!folders.contains(path))
        folders.append(path);
    return true;
}

bool MemoryFiles::sameFile(const QString &a, const QString &b) const
{
    return resolved(a) == resolved(b);
}

QString MemoryFiles::failure(const QString &operation, const QString &path, const QString &reason) const
{
    return namedFailures ? QStringLiteral("no se puede %1 %2: %3").arg(operation, path, reason) : reason;
}

QString MemoryFiles::followed(const QString &path) const
{
    QString name = path;
    for (qsizetype step = 0; step <= links.size() && links.contains(name); ++step)
        name = links.value(name);
    return name;
}

QString MemoryFiles::resolved(const QString &path) const
{
    const auto clean = [](const QString &name) {
        return QDir::cleanPath(QFileInfo(name).absoluteFilePath());
    };
    QString name = clean(path);
    // Any folder on the way may be a link too; a loop of links ends after a bounded number of steps.
    for (int step = 0; step < 40; ++step) {
        const auto link =
            std::find_if(links.constKeyValueBegin(), links.constKeyValueEnd(), [&](const auto &entry) {
                const QString from = clean(entry.first);
                return name == from || name.startsWith(from + u'/');
            });
        if (link == links.constKeyValueEnd())
            break;
        name = clean(clean((*link).second) + name.mid(clean((*link).first).size()));
    }
    return name;
}
