// SPDX-License-Identifier: GPL-3.0-or-later
#include "configread.h"

#include "operatorwindow.h"
#include "prologue.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

ConfigRead::ConfigRead(OperatorWindow &w) : w(w), m_exchange(w.serialLine(), w.state())
{
    m_exchange.setListener(this);
}

void ConfigRead::click()
{
    const OperatorControls &ui = w.ui();
    w.closeSplash();
    if (!w.state().conectado) {
        w.messages().show(noLoggerText());
        w.offerReconnect();
        return;
    }

    for (QLineEdit *box : {ui.Text2, ui.Text3, ui.Text4, ui.Text5, ui.Text7})
        box->setText(QString());

    openOrReport(w, 2, [this] { return m_exchange.start(); },
                 {noLoggerText(), {}, [&ui] { ui.configuracion->setEnabled(true); }});
    ui.Command3->setEnabled(false);
    ui.Command2->setEnabled(true);
}

void ConfigRead::trace(const QString &text)
{
    w.trace(text);
}

void ConfigRead::serialRead(const QString &text)
{
    w.ui().Label4->setText(text);
}

void ConfigRead::textByte(ConfigField field, QChar character)
{
    const OperatorControls &ui = w.ui();
    QLineEdit *const boxes[] = {ui.Text2, ui.Text3, ui.Text4, ui.Text5, ui.Text7};
    QLineEdit *box = boxes[int(field)];
    box->setText(box->text() + character);
}

void ConfigRead::intervalRead(int option)
{
    w.option(option)->setChecked(true);
    for (int j = 1; j <= 6; ++j)
        if (j != option)
            w.option(j)->setChecked(false);
    for (int j = 1; j <= 6; ++j)
        w.option(j)->setVisible(j == option);
}

bool ConfigRead::timeRead(const QString &text)
{
    w.ui().MaskEdBox2->setText(text);
    return w.ui().MaskEdBox2->text() == text;
}

void ConfigRead::dateRead(const QDate &date)
{
    w.showFecha(date);
}

void ConfigRead::finished()
{
    w.ui().Timer1->start();
    w.ui().configuracion->setEnabled(true);
}
