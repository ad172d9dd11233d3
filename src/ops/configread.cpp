// SPDX-License-Identifier: GPL-3.0-or-later
#include "configread.h"

#include "operatorwindow.h"
#include "sessionevents.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <variant>

namespace {

quint8 *serialDigit(MainState &st, int i)
{
    quint8 *const digits[8] = {&st.ser1, &st.ser2, &st.ser3, &st.ser4,
                               &st.ser5, &st.ser6, &st.ser7, &st.ser8};
    return digits[i - 1];
}

const char *const IntervalMinutes[6] = {"1", "5", "10", "15", "30", "60"};

} // namespace

ConfigRead::ConfigRead(OperatorWindow &w) : w(w)
{
    onSession(w, &LoggerSession::replyWaitEnded, [this](Operation operation, bool answered) {
        if (operation != Operation::Read || !m_holdsWait)
            return;
        m_holdsWait = false;
        this->w.endWait();
        const OperatorControls &ui = this->w.ui();
        if (!answered) {
            m_active = false;
            reportSilence(this->w, {noLoggerText(), {}, [&ui] { ui.configuracion->setEnabled(true); }});
        }
        ui.Command3->setEnabled(false);
        ui.Command2->setEnabled(true);
        if (const auto afterWait = std::exchange(m_afterWait, {}))
            afterWait();
    });

    onSession(w, &LoggerSession::readEvent, [this](const ReadExchange::Event &event) {
        if (!m_active)
            return;
        MainState &st = this->w.state();
        const OperatorControls &ui = this->w.ui();
        std::visit(
            [&](const auto &e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, ReadExchange::SerialPair>) {
                    *serialDigit(st, 2 * e.k - 1) = quint8(e.high);
                    *serialDigit(st, 2 * e.k) = quint8(e.low);
                } else if constexpr (std::is_same_v<E, ReadExchange::SerialRead>) {
                    ui.Label4->setText(e.text);
                    st.serial = SerialNumber::fromBytes(e.bytes);
                    // A digit above "9" is no number: Nserie keeps its value.
                    if (e.Nserie)
                        st.Nserie = *e.Nserie;
                } else if constexpr (std::is_same_v<E, ReadExchange::TextByte>) {
                    QLineEdit *const boxes[] = {ui.Text2, ui.Text3, ui.Text4, ui.Text5, ui.Text7};
                    QLineEdit *box = boxes[int(e.field)];
                    box->setText(box->text() + e.character);
                } else if constexpr (std::is_same_v<E, ReadExchange::IntervalRead>) {
                    st.CONF_MUE = e.code;
                    if (e.option == 0)
                        return;
                    st.minutos = QString::fromLatin1(IntervalMinutes[e.option - 1]);
                    this->w.option(e.option)->setChecked(true);
                    for (int j = 1; j <= 6; ++j)
                        if (j != e.option)
                            this->w.option(j)->setChecked(false);
                    for (int j = 1; j <= 6; ++j)
                        this->w.option(j)->setVisible(j == e.option);
                } else if constexpr (std::is_same_v<E, ReadExchange::TimeRead>) {
                    // The logger's time becomes the clock only when the field takes its text.
                    ui.MaskEdBox2->setText(e.text);
                    if (ui.MaskEdBox2->text() == e.text)
                        st.hora = e.value;
                } else if constexpr (std::is_same_v<E, ReadExchange::DateRead>) {
                    this->w.showFecha(e.date);
                } else if constexpr (std::is_same_v<E, ReadExchange::Finished>) {
                    m_active = false;
                    st.textoconf = e.textoconf;
                    ui.Timer1->start();
                    ui.configuracion->setEnabled(true);
                }
            },
            event);
    });
}

void ConfigRead::click(std::function<void()> afterWait)
{
    const OperatorControls &ui = w.ui();
    MainState &st = w.state();
    w.closeSplash();
    if (!st.conectado) {
        w.messages().show(noLoggerText());
        w.offerReconnect();
        if (afterWait)
            afterWait();
        return;
    }

    for (QLineEdit *box : {ui.Text2, ui.Text3, ui.Text4, ui.Text5, ui.Text7})
        box->setText(QString());

    m_active = true;
    m_holdsWait = true;
    m_afterWait = std::move(afterWait);
    ReadRequest request;
    request.numpuerto = st.numpuerto;
    request.minutos = st.minutos;
    w.beginWait();
    w.session().post([request](LoggerSession &s) { s.readConfiguration(request); });
}
