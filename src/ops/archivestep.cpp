// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivestep.h"

#include "archive/archiving.h"
#include "data/codepage.h"
#include "data/stationserial.h"
#include "operatorwindow.h"

#include <QLineEdit>

namespace {

// A logger whose clock was set back brings back many keys at once: the trace shows the first few.
constexpr int kConflictLinesShown = 10;

} // namespace

void archiveMemoria(OperatorWindow &w, ArchivedDownload download)
{
    const ArchiveSettings &settings = w.archiveSettings();
    if (!settings.enabled)
        return;
    const MainState &st = w.state();
    // A configuration read leaves the serial's eight nibbles in ser1..ser8 as "0" plus the nibble; the other
    // exchanges use them as work bytes, which never read as such.
    const QByteArray digits = QByteArray() + char(st.ser1) + char(st.ser2) + char(st.ser3) + char(st.ser4) +
                              char(st.ser5) + char(st.ser6) + char(st.ser7) + char(st.ser8);
    const std::optional<QString> serial = serialFromReadDigits(digits);
    if (!serial) {
        w.trace(QStringLiteral("historico: sin numero de serie del equipo, no se archiva"));
        return;
    }
    download.serial = *serial;
    download.user = stringToCp1252(w.ui().Text2->text());
    download.location = stringToCp1252(w.ui().Text3->text());
    download.latitude = stringToCp1252(w.ui().Text4->text());
    download.longitude = stringToCp1252(w.ui().Text5->text());
    download.altitude = stringToCp1252(w.ui().Text7->text());
    bool known = false;
    const int minutes = st.minutos.toInt(&known);
    if (known)
        download.intervalMinutes = minutes;

    // Nserie keeps the last decimal serial read: the station's own serial decides its model.
    const ArchiveResult<MergeCounts> counts =
        archiveDownload(settings.url, download, decodeRecords(st.memoria, st.memo, decoderSerial(*serial)));
    if (!counts) {
        w.trace(QStringLiteral("historico: ") + counts.error().text());
        return;
    }
    w.trace(mergeSummaryText(*counts));
    for (const QString &line : conflictTexts(*counts, kConflictLinesShown))
        w.trace(line);
}
