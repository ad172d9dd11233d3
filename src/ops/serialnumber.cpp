// SPDX-License-Identifier: GPL-3.0-or-later
#include "serialnumber.h"

#include "operatorwindow.h"
#include "prologue.h"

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
    explicit KeyFilter(SerialNumber &op) : op(op) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            return op.keyPress(static_cast<const QKeyEvent &>(*event));
        return QObject::eventFilter(watched, event);
    }

private:
    SerialNumber &op;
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

SerialNumber::SerialNumber(OperatorWindow &w) : w(w), m_exchange(w.serialLine(), w.state())
{
    m_exchange.setListener(this);
}

SerialNumber::~SerialNumber() = default;

void SerialNumber::attach()
{
    m_filter = std::make_unique<KeyFilter>(*this);
    w.ui().Text10->installEventFilter(m_filter.get());
    w.ui().Text10->setValidator(new DigitsOnly(w.ui().Text10));
}

bool SerialNumber::keyPress(const QKeyEvent &event)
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

void SerialNumber::send()
{
    serialDigits(w.state(), w.ui().Text10->text());

    w.ui().Text10->setEnabled(false);
    w.ui().Label1->setText(QStringLiteral("comienzo transmision"));

    openOrReport(w, 3, [this] { return m_exchange.start(); },
                 {noLoggerText(), {}, [this] { w.ui().Text10->setEnabled(true); }});
}

void SerialNumber::trace(const QString &text)
{
    w.trace(text);
}

void SerialNumber::sent()
{
    w.ui().Label1->setText(QStringLiteral("Nº Enviado  ") + w.ui().Text10->text());
    w.ui().Text10->setEnabled(true);
    w.ui().Text10->clear();
}
