// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivestep.h"

#include "archive/archiving.h"
#include "data/codepage.h"
#include "operatorwindow.h"
#include "sessionevents.h"

#include <QLineEdit>

std::optional<ArchiveJob> archiveJob(OperatorWindow &w, ArchivedDownload download)
{
    const ArchiveSettings &settings = w.archiveSettings();
    if (!settings.enabled)
        return std::nullopt;
    const MainState &st = w.state();
    if (!st.serial.isValid()) {
        w.trace(QStringLiteral("historico: sin numero de serie del equipo, no se archiva"));
        return std::nullopt;
    }
    download.serial = st.serial.text();
    download.user = stringToCp1252(w.ui().Text2->text());
    download.location = stringToCp1252(w.ui().Text3->text());
    download.latitude = stringToCp1252(w.ui().Text4->text());
    download.longitude = stringToCp1252(w.ui().Text5->text());
    download.altitude = stringToCp1252(w.ui().Text7->text());
    bool known = false;
    const int minutes = st.minutos.toInt(&known);
    if (known)
        download.intervalMinutes = minutes;

    ArchiveJob job;
    job.url = settings.url;
    job.download = download;
    // Decoded by the session, off the window's thread. Nserie keeps the last decimal serial read: the
    // station's own serial decides its model.
    const int rows = qBound(0, st.memo + 1, int(Memoria::Rows));
    job.image =
        QByteArray(reinterpret_cast<const char *>(st.memoria.row(0)), qsizetype(rows) * Memoria::Cols);
    job.memo = st.memo;
    job.decoderSerial = st.serial.decoderValue();
    return job;
}

void traceArchiveOutcomes(OperatorWindow &w)
{
    onSession(w, &LoggerSession::archived, [&w](const MergeCounts &counts) {
        w.trace(mergeSummaryText(counts));
        for (const QString &line : conflictTexts(counts, kConflictLinesShown))
            w.trace(line);
    });
    onSession(w, &LoggerSession::failed, [&w](const SessionFailure &failure) {
        if (failure.kind == SessionFailure::Kind::Archive)
            w.trace(QStringLiteral("historico: ") + failure.detail);
    });
}
