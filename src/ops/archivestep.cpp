// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivestep.h"

#include "archive/archiving.h"
#include "operatorwindow.h"

#include <QLineEdit>

#include <cmath>

namespace {

// A logger whose clock was set back brings back many keys at once: the trace shows the first few.
constexpr int kConflictLinesShown = 10;

} // namespace

void archiveMemoria(OperatorWindow &w, DownloadInfo download)
{
    const ArchiveSettings &settings = w.archiveSettings();
    if (!settings.enabled)
        return;
    const MainState &st = w.state();
    // Nserie is set only by a configuration read whose eight digits were all decimal.
    if (st.Nserie < 1) {
        w.trace(QStringLiteral("historico: sin numero de serie del equipo, no se archiva"));
        return;
    }
    download.usuario = w.ui().Text2->text();
    download.ubicacion = w.ui().Text3->text();
    download.latitud = w.ui().Text4->text();
    download.longitud = w.ui().Text5->text();
    download.altitud = w.ui().Text7->text();

    QString error;
    const std::optional<MergeCounts> counts =
        archiveDownload(settings.url, std::llround(st.Nserie), download,
                        decodeRecords(st.memoria, st.memo, st.Nserie), &error);
    if (!counts) {
        w.trace(error);
        return;
    }
    w.trace(mergeSummaryText(*counts));
    for (const QString &line : conflictTexts(*counts, kConflictLinesShown))
        w.trace(line);
}
