// SPDX-License-Identifier: GPL-3.0-or-later
#include "download.h"

#include "generargt.h"
#include "link/serialchannel.h"
#include "operatorwindow.h"
#include "prologue.h"

#include <QPushButton>
#include <QTimer>

Download::Download(OperatorWindow &w) : w(w), m_exchange(w.serialLine(), w.state())
{
    m_exchange.setListener(this);
}

void Download::click()
{
    const OperatorControls &ui = w.ui();
    for (QPushButton *button : {ui.Command43, ui.Command33, ui.Command13, ui.Command2, ui.Command3,
                                ui.configuracion, ui.Command4, ui.Command1})
        button->setEnabled(false);

    const auto start = [this] {
        return m_exchange.start([this] {
            w.progressView().showWindow();
            w.progressView().showBar(w.state().memo);
        });
    };
    // Channel 4 stays on the port discovery gave it; when it cannot be opened (no discovery yet, port taken)
    // the wait ends as the no-answer case.
    openOrReport(w, 4, start,
                 {QStringLiteral("No hay equipo conectado (Intente Reconectar) "),
                  [this] { w.progressView().closeWindow(); }, [this] { w.enableOperations(); }});
}

void Download::trace(const QString &text)
{
    w.trace(text);
}

void Download::handshakeDone()
{
    // The blocks that follow replace memoria; until the export has decoded them there is nothing to chart.
    w.setRecordsReady(false);
    w.ui().Timer4->start();
}

void Download::blockStored(int row)
{
    w.progressView().setBar(row);
}

void Download::failed(DownloadFailure failure)
{
    endOfExchange();
    w.messages().show(failure == DownloadFailure::Surplus ? QStringLiteral("Error en comunicacion AQQUI")
                                                          : QStringLiteral("Error en comunicacion "));
}

void Download::finished()
{
    endOfExchange();
    w.messages().show(QStringLiteral("La descarga de datos se realizó con exito"));
    generargt(w);
    w.enableOperations();
}

// The channel is closed already; the elapsed time stops, the reconnect button comes back and the progress
// window goes.
void Download::endOfExchange()
{
    w.ui().Timer4->stop();
    w.ui().Command1->setEnabled(true);
    w.progressView().closeWindow();
}

void Download::cancel()
{
    w.ui().Timer4->stop();
    m_exchange.cancel();
    w.progressView().closeWindow();
    w.enableOperations();
}
