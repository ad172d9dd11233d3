// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloadexport.h"

#include "archivestep.h"
#include "data/csvexport.h"
#include "data/memorywalk.h"
#include "data/numberformat.h"
#include "data/proceso.h"
#include "data/rawimage.h"
#include "operatorwindow.h"
#include "sessionevents.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// From now on the clock display shows the PC's time, no longer the logger's.
void restartClock(OperatorWindow &w)
{
    w.state().hora = timeValue(w.clock().timeOfDay());
    w.ui().Timer1->start();
}

} // namespace

void attachDownloadExport(OperatorWindow &w)
{
    onSession(w, &LoggerSession::filesWritten, [&w](const QString &, const QString &csvPath) {
        if (w.savingCsv() != csvPath || csvPath.isEmpty())
            return;
        w.savingCsv().clear();
        if (w.messages().show(QStringLiteral("Desea Abrir Archivo"), MessageBoxes::Buttons::YesNo) ==
            MessageBoxes::Answer::Yes)
            w.platform().opener->open(csvPath);
        restartClock(w);
        w.enableOperations();
    });
    onSession(w, &LoggerSession::failed, [&w](const SessionFailure &failure) {
        if (failure.kind != SessionFailure::Kind::File || w.savingCsv().isEmpty())
            return;
        w.savingCsv().clear();
        // The window's message is the one every failed write gets; the trace holds the host's reason, and
        // where the raw image is kept when only the CSV failed.
        w.trace(failure.hostReason);
        if (!failure.detail.isEmpty())
            w.trace(QStringLiteral("la imagen de memoria se conserva en ") + failure.detail);
        w.messages().show(QStringLiteral("ERROR al grabar archivo") + QStringLiteral("\r\n") +
                          QStringLiteral("Cierre las aplicaciones asociadas por Excel o Cambie de nombre al "
                                         "archivo ") +
                          QStringLiteral("\r\n") + QStringLiteral("Realice el procedimeinto nuevamente"));
        w.enableOperations();
        w.ui().Timer1->start();
    });
}

void generargt(OperatorWindow &w)
{
    MainState &st = w.state();
    ProgressView &bar = w.progressView();

    w.ui().Timer1->stop();
    for (QPushButton *button : {w.ui().Command43, w.ui().Command33, w.ui().Command13, w.ui().Command2,
                                w.ui().Command3, w.ui().configuracion, w.ui().Command4})
        button->setEnabled(false);

    const QDate today = w.clock().today();
    const QByteArray header = csvHeader(today, w.clock().timeOfDay(), st.textoconf);
    const bool evaporation = isEvaporationModel(st.Nserie);

    w.ui().Command1->setEnabled(false);
    bar.showBar(st.memo);
    bar.setCancelVisible(false);
    bar.setTitle(QStringLiteral("Generacion de Archivo"));
    bar.showWindow();

    // The record lines of every row go into one buffer, joined with the header and titles once at the end.
    QByteArray body;
    walkMemoria(
        st.memoria, st.memo, st.Nserie, st.rec, body,
        [&](int r) {
            st.conti = r;
            bar.setBar(r);
        },
        [&w](const QString &text) { w.trace(text); });
    // The decoder works on the clock value: after the walk it holds the last record's time, until the end of
    // the export sets the PC's.
    st.hora = st.rec.hora;
    // The records are decoded and stay in memoria whatever becomes of the file.
    w.setRecordsReady(true);

    bar.hideBar();
    bar.setCancelVisible(true);
    bar.setTitle(QStringLiteral("Generacion"));
    w.ui().Command1->setEnabled(true);
    bar.closeWindow();

    const QByteArray text = csvFileText(header, evaporation, body);
    body = QByteArray();

    // The dialog adds ".CSV" to a name without an extension before it asks whether to replace a file, so the
    // question is about the file written here.
    const QString path = w.platform().dialogs->saveFile(
        QStringLiteral("datos excel (*.CSV)|*.CSV"), QStringLiteral("C:\\Mis Documentos\\"),
        proposedCsvName(w.ui().Text3->text(), today), QStringLiteral("CSV"));
    // Cancelled: nothing is written and nothing asked; the data stay in memoria and in the logger.
    if (path.isEmpty()) {
        restartClock(w);
        w.enableOperations();
        return;
    }

    // The raw image goes beside the CSV, so that the download can be decoded again later; it is written
    // first, and a failure of either archives nothing.
    SaveRequest request;
    request.rgtPath = rgtPathFor(path);
    request.image = downloadImage(st.memoria);
    request.csvPath = path;
    request.csv = text;
    ArchivedDownload download;
    download.at = QDateTime(today, w.clock().timeOfDay());
    download.csvFile = path;
    download.rgtFile = request.rgtPath;
    request.archive = archiveJob(w, download);
    w.savingCsv() = path;
    w.session().post([request](LoggerSession &s) { s.save(request); });
}
