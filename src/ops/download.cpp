// SPDX-License-Identifier: GPL-3.0-or-later
#include "download.h"

#include "downloadexport.h"
#include "operatorwindow.h"
#include "sessionevents.h"

#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <variant>

namespace {

void storeRow(MainState &st, int row, const QByteArray &block)
{
    if (row < 1 || row > Memoria::Rows)
        return;
    std::memcpy(st.memoria.row(row - 1), block.constData(),
                size_t(qMin<qsizetype>(block.size(), Memoria::Cols)));
    st.conti = row;
}

} // namespace

Download::Download(OperatorWindow &w) : w(w)
{
    onSession(w, &LoggerSession::opening, [this](Operation operation) {
        if (operation != Operation::Download || m_stage != Stage::Asked)
            return;
        m_stage = Stage::Running;
        this->w.progressView().showWindow();
        this->w.progressView().showBar(this->w.state().memo);
    });
    onSession(w, &LoggerSession::replyWaitEnded, [this](Operation operation, bool answered) {
        if (operation != Operation::Download || !m_holdsWait)
            return;
        m_holdsWait = false;
        this->w.endWait();
        if (answered)
            return;
        m_stage = Stage::Idle;
        reportSilence(this->w, {QStringLiteral("No hay equipo conectado (Intente Reconectar) "),
                                [this] { this->w.progressView().closeWindow(); },
                                [this] { this->w.enableOperations(); }});
    });
    onSession(w, &LoggerSession::downloadEvent, [this](const DownloadExchange::Event &event) {
        if (m_stage != Stage::Running)
            return;
        MainState &st = this->w.state();
        std::visit(
            [&](const auto &e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, DownloadExchange::HandshakeDone>) {
                    // The blocks that follow replace memoria; until the export has decoded them there is
                    // nothing to chart.
                    this->w.setRecordsReady(false);
                    this->w.ui().Timer4->start();
                } else if constexpr (std::is_same_v<E, DownloadExchange::BlockStored>) {
                    storeRow(st, e.row, e.block);
                    this->w.progressView().setBar(e.row);
                } else if constexpr (std::is_same_v<E, DownloadExchange::Failed>) {
                    // The block that came with a surplus byte is kept.
                    if (e.failure == DownloadFailure::Surplus)
                        storeRow(st, e.row, e.block);
                    endOfExchange();
                    this->w.messages().show(e.failure == DownloadFailure::Surplus
                                                ? QStringLiteral("Error en comunicacion AQQUI")
                                                : QStringLiteral("Error en comunicacion "));
                } else if constexpr (std::is_same_v<E, DownloadExchange::Finished>) {
                    m_stage = Stage::Idle;
                    endOfExchange();
                    this->w.messages().show(QStringLiteral("La descarga de datos se realizó con exito"));
                    // The export gives the buttons back when it ends.
                    generargt(this->w);
                }
            },
            event);
    });
}

void Download::click()
{
    const OperatorControls &ui = w.ui();
    for (QPushButton *button : {ui.Command43, ui.Command33, ui.Command13, ui.Command2, ui.Command3,
                                ui.configuracion, ui.Command4, ui.Command1})
        button->setEnabled(false);

    MainState &st = w.state();
    st.horaini = w.clock().timeOfDay();
    st.contador = 0;
    st.conti = 0;
    st.conectado = false;
    // Live mode ends: the live exchange stops at its next frame.
    st.linea = false;

    // Channel 4 stays on the port discovery gave it; when it cannot be opened (no discovery yet, port taken)
    // the wait ends as the no-answer case.
    DownloadRequest request;
    request.numpuerto = st.numpuerto;
    request.memo = st.memo;
    m_stage = Stage::Asked;
    m_holdsWait = true;
    w.beginWait();
    w.session().post([request](LoggerSession &s) { s.download(request); });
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
    m_stage = Stage::Idle;
    w.ui().Timer4->stop();
    w.session().post([](LoggerSession &s) { s.cancelDownload(); });
    w.progressView().closeWindow();
    w.enableOperations();
}
