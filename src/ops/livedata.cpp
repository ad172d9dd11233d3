// SPDX-License-Identifier: GPL-3.0-or-later
#include "livedata.h"

#include "data/codepage.h"
#include "operatorwindow.h"
#include "prologue.h"

#include <QPlainTextEdit>
#include <QPushButton>

LiveData::LiveData(OperatorWindow &w) : w(w), m_exchange(w.serialLine(), w.state())
{
    m_exchange.setListener(this);
}

void LiveData::click()
{
    const OperatorControls &ui = w.ui();

    if (w.state().linea) {
        // The channel stays open: the frame already asked for closes it when it arrives.
        ui.Text60->setVisible(false);
        ui.Command4->setText(QStringLiteral("DATOS EN LINEA"));
        m_exchange.stop();
        ui.Command43->setEnabled(true);
        ui.Command13->setEnabled(true);
        ui.Command2->setEnabled(true);
        ui.configuracion->setEnabled(true);
        return;
    }

    if (!w.state().conectado) {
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

    openOrReport(w, 6, [this] { return m_exchange.start(); }, {noLoggerText(), {}, {}});
}

void LiveData::trace(const QString &text)
{
    w.trace(text);
}

void LiveData::frameRead(const QByteArray &text)
{
    w.ui().Text60->clear();
    w.ui().Text60->setPlainText(cp1252ToString(text));
}

void LiveData::stopped()
{
    w.ui().Text60->clear();
}
