// SPDX-License-Identifier: GPL-3.0-or-later
#include "configwrite.h"

#include "protocol/readexchange.h"
#include "protocol/writeexchange.h"

#include "data/codepage.h"
#include "data/numberformat.h"
#include "operatorwindow.h"
#include "sessionevents.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>

#include <functional>
#include <optional>

namespace {

const QString TimeMask = QStringLiteral("99:99:99;_");

// Calls back on every key release of the watched field, after the key has changed its text.
class KeyReleaseFilter : public QObject
{
public:
    KeyReleaseFilter(QObject *parent, std::function<void()> released)
        : QObject(parent), released(std::move(released))
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyRelease)
            released();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> released;
};

// A time of day written as hours, minutes and seconds, e.g. "14:58:45".
std::optional<QTime> timeOfText(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,2}):(\\d{1,2}):(\\d{1,2})\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QTime time(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!time.isValid())
        return std::nullopt;
    return time;
}

// The date field's text: day, month and year, the year with four digits or two.
std::optional<QDate> dateOfText(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{4}|\\d{2})\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    int year = match.captured(3).toInt();
    if (match.captured(3).size() == 2)
        year += 2000;
    const QDate date(year, match.captured(2).toInt(), match.captured(1).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

ConfigWrite::ConfigWrite(OperatorWindow &w) : w(w)
{
    onSession(w, &LoggerSession::tramaComposed, [this](const ComposedTrama &composed) {
        if (!m_active)
            return;
        MainState &st = this->w.state();
        st.trama = composed.trama.bytes;
        st.ser1 = composed.trama.timeGroup[0];
        st.ser2 = composed.trama.timeGroup[1];
        st.ser3 = composed.trama.timeGroup[2];
        if (m_pcClock) {
            st.fecha = composed.fecha;
            st.hora = composed.hora;
        }
    });
    onSession(w, &LoggerSession::replyWaitEnded, [this](Operation operation, bool answered) {
        if (operation != Operation::Write || !m_holdsWait)
            return;
        m_holdsWait = false;
        this->w.endWait();
        if (!answered) {
            m_active = false;
            reportSilence(this->w, {noLoggerText(), {}, {}});
        }
        closingSteps();
    });
    onSession(w, &LoggerSession::writeAnswered, [this] {
        if (m_active)
            putBack();
    });
    onSession(w, &LoggerSession::configurationWritten, [this] { m_active = false; });
}

void ConfigWrite::attach()
{
    w.ui().MaskEdBox2->installEventFilter(
        new KeyReleaseFilter(w.ui().MaskEdBox2, [this] { timeKeyReleased(); }));
}

void ConfigWrite::startEditing()
{
    w.ui().Timer1->stop();
    w.ui().Check1->setVisible(true);
    w.ui().Label3->setVisible(true);
    for (int i = 1; i <= 6; ++i)
        w.option(i)->setVisible(true);
    for (QLineEdit *box : {w.ui().Text2, w.ui().Text3, w.ui().Text4, w.ui().Text5, w.ui().Text7})
        box->setReadOnly(false);
    w.ui().configuracion->setEnabled(false);
    w.ui().Command3->setEnabled(true);
    w.ui().Command2->setEnabled(false);
}

void ConfigWrite::fechaChanged()
{
    w.state().fechatxt = w.ui().fecha1->text();
}

void ConfigWrite::timeKeyReleased()
{
    MainState &st = w.state();
    if (!timeOfText(w.ui().MaskEdBox2->text())) {
        w.messages().show(QStringLiteral("Hora incorrecta (ej. 14:58:45)"));
        w.ui().Timer1->stop();
        // A mask of nothing but literals puts the PC's time into the field; the time mask then keeps it.
        QString literal;
        for (QChar c : timeText(w.clock().timeOfDay())) {
            literal += QLatin1Char('\\');
            literal += c;
        }
        w.ui().MaskEdBox2->setInputMask(literal);
        w.ui().MaskEdBox2->setInputMask(TimeMask);
    }
    if (const std::optional<QTime> time = timeOfText(w.ui().MaskEdBox2->text()))
        st.hora = timeValue(time->hour(), time->minute(), time->second());
}

void ConfigWrite::send()
{
    MainState &st = w.state();
    const QString question = QStringLiteral("esta seguro de cambiarla? ") + QStringLiteral("\r\n") +
                             QStringLiteral("\r\n") + QStringLiteral("\r\n") +
                             QStringLiteral("SE BORRARAN TODOS LOS DATOS DE MEMORIA!  ");
    if (w.messages().show(question, MessageBoxes::Buttons::OkCancel, MessageBoxes::Icon::Exclamation) !=
        MessageBoxes::Answer::Ok) {
        closingSteps();
        return;
    }

    // When checked, unchecking loads the PC's date and time once more, and the logger gets the PC's clock
    // of the moment its frame is composed, after the wake step.
    const bool pcClock = w.ui().Check1->isChecked();
    w.ui().Check1->setChecked(false);

    // Counted in bytes of the code page, so that the payload has exactly one byte per position; each box then
    // shows its text as sent.
    QLineEdit *const boxes[] = {w.ui().Text2, w.ui().Text3, w.ui().Text4, w.ui().Text5, w.ui().Text7};
    std::array<QString, 5> fields;
    for (int i = 0; i < 5; ++i)
        fields[std::size_t(i)] = boxes[i]->text();
    const QByteArray texts = configurationTexts(fields);
    for (int i = 0, at = 0; i < 5; at += kConfigTextWidths[i], ++i)
        boxes[i]->setText(cp1252ToString(texts.mid(at, kConfigTextWidths[i])));

    const std::optional<QDate> date = dateOfText(st.fechatxt);
    if (!date) {
        w.messages().show(QStringLiteral("Fecha incorrecta (ej. 25/12/2016)"));
        closingSteps();
        return;
    }
    st.fecha = *date;

    WriteRequest request;
    request.numpuerto = st.numpuerto;
    request.conectado = st.conectado;
    request.texts = texts;
    request.intervalCode = st.CONF_MUE;
    request.pcClock = pcClock;
    request.fecha = st.fecha;
    request.hora = st.hora;
    m_active = true;
    m_holdsWait = true;
    m_pcClock = pcClock;
    w.beginWait();
    w.session().post([request](LoggerSession &s) { s.writeConfiguration(request); });
}

void ConfigWrite::closingSteps()
{
    MainState &st = w.state();
    w.ui().Check1->setChecked(false);
    w.ui().Check1->setVisible(false);
    w.ui().Label3->setVisible(false);
    w.ui().Timer1->start();
    for (QLineEdit *box : {w.ui().Text2, w.ui().Text3, w.ui().Text4, w.ui().Text5, w.ui().Text7})
        box->setReadOnly(true);
    w.ui().Command43->setEnabled(true);
    w.ui().Command13->setEnabled(true);
    w.ui().configuracion->setEnabled(true);
    w.ui().Command3->setEnabled(false);
    w.ui().Command2->setEnabled(true);

    for (int i = 1; i <= 6; ++i) {
        if (st.CONF_MUE != intervalCode(i))
            continue;
        for (int j = 1; j <= 6; ++j)
            if (j != i)
                w.option(j)->setVisible(false);
        return;
    }
}

void ConfigWrite::putBack()
{
    w.ui().Command43->setEnabled(true);
    w.ui().Command13->setEnabled(true);
    w.ui().configuracion->setEnabled(true);
    w.ui().Command3->setEnabled(false);
    w.ui().Command2->setEnabled(true);
    w.ui().Timer1->start();
}
