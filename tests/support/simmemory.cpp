// SPDX-License-Identifier: GPL-3.0-or-later
#include "simmemory.h"

#include "data/basefilecopy.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#ifndef LOGGER_SIM_PATH
#error "LOGGER_SIM_PATH must name the logger-sim executable"
#endif

QByteArray simMemoryImage(const QStringList &options)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("memory.rgt"));
    QProcess sim;
    sim.start(QStringLiteral(LOGGER_SIM_PATH), options + QStringList{QStringLiteral("--dump-memory"), path});
    if (!sim.waitForFinished(30000) || sim.exitCode() != 0)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

std::unique_ptr<Memoria> memoriaOf(const QByteArray &image)
{
    auto m = std::make_unique<Memoria>();
    copyBaseFile(*m, image, kMemo, {});
    return m;
}

std::vector<DecodedRecord> simRecords(const QStringList &options, float Nserie)
{
    const QByteArray image = simMemoryImage(options);
    if (image.isEmpty())
        return {};
    return decodeRecords(*memoriaOf(image), kMemo, Nserie);
}
