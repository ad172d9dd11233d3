// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files.h"

// The host's files. A new or replacing write goes to a file of its own beside the target first, flushed to
// the disk, then takes the target's name in one step; a symbolic link at the target is followed, so the file
// it leads to is the one replaced and the link stays.
class HostFiles : public Files
{
public:
    std::optional<QByteArray> readPrefix(const QString &path, qint64 maxBytes, QString *error) override;
    bool writeAll(const QString &path, const QByteArray &bytes, QString *error) override;
    NewFile writeNew(const QString &path, const QByteArray &bytes, QString *error) override;
    bool remove(const QString &path, QString *error) override;
    bool makeFolders(const QString &path, QString *error) override;
    bool sameFile(const QString &a, const QString &b) const override;

    // The sentence of a failed operation ("leer", "escribir", "borrar", "crear la carpeta") on path, from the host's error
    // number: the program's own reason in Spanish, then the host's words in brackets.
    static QString failure(const QString &operation, const QString &path, int error);
    // Where path leads once its symbolic links, "." and ".." are resolved, also when the file itself does not
    // exist (yet): its folder resolved, and its name.
    static QString resolvedPath(const QString &path);
};
