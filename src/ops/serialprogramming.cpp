// SPDX-License-Identifier: GPL-3.0-or-later
#include "serialprogramming.h"

#include "operatorwindow.h"
#include "protocol/serialexchange.h"
#include "sessionevents.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

namespace {

constexpr int MaxDigits = 8;

bool isDigit(QChar ch)
{
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
}

// Routes Text10's key presses to the operation.
class KeyFilter : public QObject
{
public:
    explicit KeyFilter(SerialProgramming &op) : op(op) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            return op.keyPress(static_cast<const QKeyEvent &>(*event));
        return QObject::eventFilter(watched, event);
    }

private:
    SerialProgramming &op;
};

// Text that reaches the box other than by a key (a paste, a drop) obeys the key rule too: only digits, at
// most eight of them.
class DigitsOnly : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override
    {
        QString digits;
        int cursor = 0;
        for (int i = 0; i < input.size() && digits.size() < MaxDigits; ++i) {
            if (!isDigit(input.at(i)))
                continue;
            digits.append(input.at(i));
            if (i < pos)
                cursor = int(digits.size());
        }
        input = digits;
        pos = cursor;
        return Acceptable;
    }
};

} // namespace

SerialProgramming::SerialProgramming(OperatorWindow &w) : w(w)
{
    onSession(w, &LoggerSession::replyWaitEnded, [this](Operation operation, bool answered) {
        if (operation != Operation::Serial || !m_holdsWait)
            return;
        m_holdsWait = false;
        this->w.endWait();
        if (answered)
            return;
        m_active = false;
        reportSilence(this->w, {noLoggerText(), {}, [this] { this->w.ui().Text10->setEnabled(true); }});
    });
    onSession(w, &LoggerSession::serialSent, [this] {
        if (!m_active)
            return;
        m_active = false;
        this->w.ui().Label1->setText(QStringLiteral("Nº Enviado  ") + this->w.ui().Text10->text());
        this->w.ui().Text10->setEnabled(true);
        this->w.ui().Text10->clear();
    });
}

SerialProgramming::~SerialProgramming() = default;

void SerialProgramming::attach()
{
    m_filter = std::make_unique<KeyFilter>(*this);
    w.ui().Text10->installEventFilter(m_filter.get());
    w.ui().Text10->setValidator(new DigitsOnly(w.ui().Text10));
}

bool SerialProgramming::keyPress(const QKeyEvent &event)
{
    // A disabled box takes no keys: the exchange it started is still under way.
    if (!w.ui().Text10->isEnabled())
        return true;

    w.state().conectado = false;
    w.ui().Text10->setMaxLength(MaxDigits);

    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) {
        send();
        return true;
    }
    if (event.key() == Qt::Key_Backspace)
        return false;
    const QString text = event.text();
    return !(text.size() == 1 && isDigit(text.at(0)));
}

void SerialProgramming::send()
{
    MainState &st = w.state();
    const std::array<quint8, 8> digits = serialDigits(w.ui().Text10->text());
    quint8 *const ser[8] = {&st.ser1, &st.ser2, &st.ser3, &st.ser4, &st.ser5, &st.ser6, &st.ser7, &st.ser8};
    for (int i = 0; i < 8; ++i)
        *ser[i] = digits[std::size_t(i)];

    w.ui().Text10->setEnabled(false);
    w.ui().Label1->setText(QStringLiteral("comienzo transmision"));

    SerialRequest request;
    request.numpuerto = st.numpuerto;
    request.conectado = st.conectado;
    request.pairs = {digits[0], digits[1], digits[2], digits[3]};
    m_active = true;
    m_holdsWait = true;
    w.beginWait();
    w.session().post([request](LoggerSession &s) { s.writeSerial(request); });
}
