// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Whole-file reads and writes, as raw bytes. A failure's *error is one sentence in Spanish that names the
// file and says what kept it from being read or written, with the host's own words in brackets after it
// ("no se puede escribir /datos/a.CSV: no queda espacio en el disco (No space left on device)").
class Files
{
public:
    // How a write that must not replace anything ended.
    enum class NewFile
    {
        Written,
        // Something of that name exists already, or another program took the name first: nothing written.
        NameTaken,
        // Any other failure (*error says which); nothing is left behind.
        Failed,
    };

    virtual ~Files() = default;
    // Reads at most maxBytes from the start of the file; a larger file is not read further. nullopt with
    // *error on failure (missing, unreadable, a folder).
    virtual std::optional<QByteArray> readPrefix(const QString &path, qint64 maxBytes, QString *error) = 0;
    // Replaces the file with bytes in one step: on failure the file that stood there is left as it was.
    virtual bool writeAll(const QString &path, const QByteArray &bytes, QString *error) = 0;
    // Writes bytes as a new file, complete or not at all, and never over anything that has the name: when
    // two programs ask for one name at once, exactly one of them gets it.
    virtual NewFile writeNew(const QString &path, const QByteArray &bytes, QString *error) = 0;
    // Removes a file the program wrote.
    virtual bool remove(const QString &path, QString *error) = 0;
    // Makes the folder and every missing folder above it; true when it stands as a folder afterwards.
    virtual bool makeFolders(const QString &path, QString *error) = 0;
    // Whether the two names lead to one file, so that writing one would replace the other: the same file
    // once symbolic links, "." and ".." are resolved, or the same device and inode when both exist.
    virtual bool sameFile(const QString &a, const QString &b) const = 0;
};
