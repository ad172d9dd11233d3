// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/files.h"

#include <QMap>
#include <QStringList>

// Files held in memory, with switches that make every read or write fail. Failures are told in short stand-in
// reasons ("error de escritura"), or in sentences that name the file as the host's files do.
class MemoryFiles : public Files
{
public:
    QMap<QString, QByteArray> files;
    // Symbolic links: a name and the name it leads to.
    QMap<QString, QString> links;
    bool failRead = false;
    bool failWrite = false;
    // Writes to these names fail, others succeed.
    QStringList failWritesTo;
    // Names another program takes just before this one writes them new: the write finds them taken, and they
    // then hold otherBytes.
    QStringList takenByAnother;
    QByteArray otherBytes = "another program's file";
    // Every name removed, in order.
    QStringList removed;
    // Failures as sentences: "no se puede escribir /a.CSV: error de escritura".
    bool namedFailures = false;

    std::optional<QByteArray> readPrefix(const QString &path, qint64 maxBytes, QString *error) override;
    bool writeAll(const QString &path, const QByteArray &bytes, QString *error) override;
    NewFile writeNew(const QString &path, const QByteArray &bytes, QString *error) override;
    bool remove(const QString &path, QString *error) override;
    // Every folder made, in order; a name under failWritesTo fails.
    QStringList folders;
    bool makeFolders(const QString &path, QString *error) override;
    // The same name once "." and ".." are resolved and the links followed.
    bool sameFile(const QString &a, const QString &b) const override;

private:
    QString failure(const QString &operation, const QString &path, const QString &reason) const;
    // The name a write or read reaches: the links followed as written.
    QString followed(const QString &path) const;
    QString resolved(const QString &path) const;
};
