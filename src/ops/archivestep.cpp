// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivestep.h"

#include "archive/archiving.h"
#include "data/codepage.h"
#include "operatorwindow.h"
#include "prologue.h"

#include <QLineEdit>

std::optional<ArchiveJob> archiveJob(OperatorWindow &w, DownloadInfo download)
{
    const ArchiveSettings &settings = w.archiveSettings();
    if (!settings.enabled)
        return std::nullopt;
    const MainState &st = w.state();
    if (!st.serial.isValid()) {
        w.trace(QStringLiteral("historico: sin numero de serie del equipo, no se archiva"));
        return std::nullopt;
    }
    download.usuario = w.ui().Text2->text();
    download.ubicacion = w.ui().Text3->text();
    download.latitud = w.ui().Text4->text();
    download.longitud = w.ui().Text5->text();
    download.altitud = w.ui().Text7->text();

    ArchiveJob job;
    job.url = settings.url;
    job.serial = st.serial;
    job.info = download;
    // Decoded by the session as the window's exports decode them, so that the archive holds the CSV's
    // records.
    const int rows = qBound(0, st.memo + 1, int(Memoria::Rows));
    job.image =
        QByteArray(reinterpret_cast<const char *>(st.memoria.row(0)), qsizetype(rows) * Memoria::Cols);
    job.memo = st.memo;
    job.decoderSerial = st.Nserie;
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
            w.trace(failure.detail);
    });
}
