// SPDX-License-Identifier: GPL-3.0-or-later
#include "livedata.h"

#include "data/codepage.h"
#include "operatorwindow.h"
#include "sessionevents.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include <variant>

LiveData::LiveData(OperatorWindow &w) : w(w)
{
    onSession(w, &LoggerSession::replyWaitEnded, [this](Operation operation, bool answered) {
        if (operation != Operation::Live || !m_holdsWait)
            return;
        m_holdsWait = false;
        this->w.endWait();
        if (!answered)
            reportSilence(this->w, {noLoggerText(), {}, {}});
    });
    onSession(w, &LoggerSession::liveEvent, [this](const LiveExchange::Event &event) {
        const OperatorControls &ui = this->w.ui();
        if (const auto *frame = std::get_if<LiveExchange::FrameRead>(&event)) {
            this->w.state().linea6 = frame->text;
            ui.Text60->clear();
            ui.Text60->setPlainText(cp1252ToString(frame->text));
        } else {
            ui.Text60->clear();
        }
    });
}

void LiveData::click()
{
    const OperatorControls &ui = w.ui();
    MainState &st = w.state();

    if (st.linea) {
        // The channel stays open: the frame already asked for closes it when it arrives.
        ui.Text60->setVisible(false);
        ui.Command4->setText(QStringLiteral("DATOS EN LINEA"));
        st.linea = false;
        w.session().post([](LoggerSession &s) { s.stopLive(); });
        ui.Command43->setEnabled(true);
        ui.Command13->setEnabled(true);
        ui.Command2->setEnabled(true);
        ui.configuracion->setEnabled(true);
        return;
    }

    if (!st.conectado) {
        w.messages().show(noLoggerText());
        w.offerReconnect();
        return;
    }

    ui.Command33->setEnabled(false);
    ui.Command43->setEnabled(false);
    ui.Command13->setEnabled(false);
    ui.Command2->setEnabled(false);
    ui.Command3->setEnabled(false);
    ui.configuracion->setEnabled(false);
    ui.Command4->setText(QStringLiteral("PARAR"));
    ui.Text60->setVisible(true);

    st.linea = true;
    LiveRequest request;
    request.numpuerto = st.numpuerto;
    m_holdsWait = true;
    w.beginWait();
    w.session().post([request](LoggerSession &s) { s.startLive(request); });
}
