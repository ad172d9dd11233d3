#include "serialnumber.h"

#include "app/inicio.h"
#include "link/serialchannel.h"
#include "link/waits.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

namespace {

constexpr quint8 ExchangeStart = 0x55;
constexpr quint8 SerialAnswer = 0x64;
constexpr int MaxDigits = 8;
constexpr int ReplyWaitSeconds = 1;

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

// The value of the n-th character (1-based) of the text; 0 beyond its end, and for a character that is no
// digit.
quint8 digit(const QString &text, int n)
{
    if (n > text.size() || !isDigit(text.at(n - 1)))
        return 0;
    return quint8(text.at(n - 1).unicode() - '0');
}

} // namespace

SerialNumber::SerialNumber(inicio &w) : w(w) {}

SerialNumber::~SerialNumber() = default;

void SerialNumber::attach()
{
    m_filter = std::make_unique<KeyFilter>(*this);
    w.Text10->installEventFilter(m_filter.get());
    w.Text10->setValidator(new DigitsOnly(w.Text10));
}

bool SerialNumber::keyPress(const QKeyEvent &event)
{
    // A disabled box takes no keys: the exchange it started is still under way.
    if (!w.Text10->isEnabled())
        return true;

    w.state().conectado = false;
    w.Text10->setMaxLength(MaxDigits);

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
    MainState &st = w.state();
    const QString text = w.Text10->text();
    quint8 d[MaxDigits + 1];
    for (int n = 1; n <= MaxDigits; ++n)
        d[n] = digit(text, n);
    st.ser1 = quint8(16 * d[1] + d[2]);
    st.ser2 = quint8(16 * d[3] + d[4]);
    st.ser3 = quint8(16 * d[5] + d[6]);
    st.ser4 = quint8(16 * d[7] + d[8]);
    st.ser5 = d[5];
    st.ser6 = d[6];
    st.ser7 = d[7];
    st.ser8 = d[8];

    w.Text10->setEnabled(false);
    w.Label1->setText(QStringLiteral("comienzo transmision"));

    w.closeUnfinishedExchanges();
    wakeStep(w.channel(1), st.numpuerto, w.clock());

    SerialChannel &ch3 = w.channel(3);
    ch3.setPort(st.numpuerto);
    ch3.open();
    ch3.writeByte(ExchangeStart);
    st.contador = 0;

    replyWait(w.clock(), ReplyWaitSeconds, [&st] { return st.conectado; });

    if (!st.conectado) {
        w.messages().show(inicio::noLoggerText());
        ch3.close();
        w.Text10->setEnabled(true);
        w.offerReconnect();
    }
}

void SerialNumber::receive()
{
    SerialChannel &ch3 = w.channel(3);
    if (ch3.lastEvent() != SerialChannel::ReceiveEvent)
        return;

    MainState &st = w.state();
    st.conectado = true;
    st.dato = ch3.readByte();
    st.contador = st.contador + 1;

    switch (st.contador) {
    case 1:
        ch3.writeByte(SerialAnswer);
        break;
    case 2:
        ch3.writeByte(st.ser1);
        break;
    case 3:
        ch3.writeByte(st.ser2);
        break;
    case 4:
        ch3.writeByte(st.ser3);
        break;
    case 5:
        ch3.writeByte(st.ser4);
        break;
    case 6:
        // The last pair goes out twice, as the logger expects it.
        ch3.writeByte(st.ser4);
        w.Label1->setText(QStringLiteral("Nº Enviado  ") + w.Text10->text());
        w.Text10->setEnabled(true);
        w.Text10->clear();
        st.contador = 0;
        ch3.close();
        break;
    default:
        ch3.flushInput();
        w.trace(QStringLiteral("otro valor serie"));
        ch3.close();
        break;
    }
}
