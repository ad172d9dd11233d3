// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloadsave.h"

#include "data/csvexport.h"
#include "data/proceso.h"
#include "data/rawimage.h"
#include "data/records.h"
#include "memoryfiles.h"

#include <QDir>

#include <cstring>

SaveRequest downloadSave(const Configuration &record, const DownloadResult &downloaded,
                         const QDateTime &exportAt, const QString &folder, const QString &csvPath,
                         const QString &rgtPath, const std::optional<QString> &archiveUrl)
{
    Memoria memoria;
    memoria.fill(0);
    for (int row = 0; row < downloaded.blocks && row < kDownloadBlocks; ++row)
        std::memcpy(memoria.row(row), downloaded.image.constData() + qsizetype(row) * Memoria::Cols,
                    Memoria::Cols);
    const float model = record.serial.decoderValue();

    SaveRequest save;
    save.csvNamed = !csvPath.isEmpty();
    save.rgtNamed = save.csvNamed || !rgtPath.isEmpty();
    save.csvPath = csvPath;
    save.rgtPath = rgtPath;
    if (!save.csvNamed) {
        const QString name = proposedCsvName(record.texts[1], exportAt.date()) + QStringLiteral(".CSV");
        save.csvPath = folder.isEmpty() ? name : QDir(folder).filePath(name);
        if (!save.rgtNamed)
            save.rgtPath = rgtPathFor(save.csvPath);
    }
    const QByteArray header = csvHeader(exportAt.date(), exportAt.time(), record.textoconf);
    save.image = downloadImage(memoria);
    save.csv = csvFileText(header, isEvaporationModel(model), recordLines(memoria, model));
    if (archiveUrl) {
        ArchiveJob job;
        job.url = *archiveUrl;
        job.download.serial = record.serial.text();
        job.download.at = exportAt;
        job.download.user = record.rawTexts[0];
        job.download.location = record.rawTexts[1];
        job.download.latitude = record.rawTexts[2];
        job.download.longitude = record.rawTexts[3];
        job.download.altitude = record.rawTexts[4];
        job.download.intervalMinutes = record.intervalMinutes;
        job.records = decodeRecords(memoria, kMemo, model);
        save.archive = job;
    }
    return save;
}
