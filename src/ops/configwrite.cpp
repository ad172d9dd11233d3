#include "configwrite.h"

#include "app/inicio.h"
#include "data/codepage.h"
#include "data/numberformat.h"
#include "link/serialchannel.h"
#include "link/waits.h"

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

constexpr quint8 ExchangeStart = 0x55;
constexpr quint8 WriteAnswer = 0x96;
constexpr int LastByte = 108;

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

quint8 bcd(int n)
{
    return quint8((n / 10) * 16 + n % 10);
}

} // namespace

void ConfigWrite::attach()
{
    w.MaskEdBox2->installEventFilter(new KeyReleaseFilter(w.MaskEdBox2, [this] { timeKeyReleased(); }));
}

void ConfigWrite::startEditing()
{
    w.Timer1->stop();
    w.Check1->setVisible(true);
    w.Label3->setVisible(true);
    for (int i = 1; i <= 6; ++i)
        w.option(i)->setVisible(true);
    for (QLineEdit *box : {w.Text2, w.Text3, w.Text4, w.Text5, w.Text7})
        box->setReadOnly(false);
    w.configuracion->setEnabled(false);
    w.Command3->setEnabled(true);
    w.Command2->setEnabled(false);
}

void ConfigWrite::fechaChanged()
{
    w.state().fechatxt = w.fecha1->text();
}

void ConfigWrite::timeKeyReleased()
{
    MainState &st = w.state();
    if (!timeOfText(w.MaskEdBox2->text())) {
        w.messages().show(QStringLiteral("Hora incorrecta (ej. 14:58:45)"));
        w.Timer1->stop();
        // A mask of nothing but literals puts the PC's time into the field; the time mask then keeps it.
        QString literal;
        for (QChar c : timeText(w.clock().timeOfDay())) {
            literal += QLatin1Char('\\');
            literal += c;
        }
        w.MaskEdBox2->setInputMask(literal);
        w.MaskEdBox2->setInputMask(TimeMask);
    }
    if (const std::optional<QTime> time = timeOfText(w.MaskEdBox2->text()))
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

    // When checked, unchecking loads the PC's date and time once more: the logger gets those of this moment.
    w.Check1->setChecked(false);

    // Counted in bytes of the code page, so that the payload has exactly one byte per position.
    QByteArray texts;
    const std::pair<QLineEdit *, int> fields[] = {
        {w.Text2, 30}, {w.Text3, 35}, {w.Text4, 15}, {w.Text5, 15}, {w.Text7, 5}};
    for (const auto &[box, width] : fields) {
        QByteArray text = stringToCp1252(box->text());
        while (text.size() < width)
            text.append(' ');
        box->setText(cp1252ToString(text));
        texts += text;
    }

    const std::optional<QDate> date = dateOfText(st.fechatxt);
    if (!date) {
        w.messages().show(QStringLiteral("Fecha incorrecta (ej. 25/12/2016)"));
        closingSteps();
        return;
    }
    st.fecha = *date;

    st.ser1 = bcd(st.fecha.day());
    st.ser2 = bcd(st.fecha.month());
    st.ser3 = bcd(st.fecha.year() % 100);
    const QByteArray dateGroup = QByteArray() + char(st.ser1) + char(st.ser2) + char(st.ser3);

    const QTime time = timeOfDay(st.hora);
    st.ser1 = bcd(time.hour());
    st.ser2 = bcd(time.minute());
    st.ser3 = bcd(time.second());
    const QByteArray timeGroup = QByteArray() + char(st.ser1) + char(st.ser2) + char(st.ser3);

    st.trama = texts + char(st.CONF_MUE) + timeGroup + dateGroup;

    w.closeUnfinishedExchanges();
    wakeStep(w.channel(1), st.numpuerto, w.clock());

    SerialChannel &ch5 = w.channel(5);
    ch5.setPort(st.numpuerto);
    ch5.open();
    ch5.writeByte(ExchangeStart);
    st.contador = 0;

    replyWait(w.clock(), 1, [&st] { return st.conectado; });
    if (!st.conectado) {
        w.messages().show(inicio::noLoggerText());
        w.offerReconnect();
        ch5.close();
    }
    closingSteps();
}

void ConfigWrite::closingSteps()
{
    MainState &st = w.state();
    w.Check1->setChecked(false);
    w.Check1->setVisible(false);
    w.Label3->setVisible(false);
    w.Timer1->start();
    for (QLineEdit *box : {w.Text2, w.Text3, w.Text4, w.Text5, w.Text7})
        box->setReadOnly(true);
    w.Command43->setEnabled(true);
    w.Command13->setEnabled(true);
    w.configuracion->setEnabled(true);
    w.Command3->setEnabled(false);
    w.Command2->setEnabled(true);

    for (int i = 1; i <= 6; ++i) {
        if (st.CONF_MUE != inicio::optionCode(i))
            continue;
        for (int j = 1; j <= 6; ++j)
            if (j != i)
                w.option(j)->setVisible(false);
        return;
    }
}

void ConfigWrite::receive()
{
    MainState &st = w.state();
    SerialChannel &ch5 = w.channel(5);
    if (ch5.lastEvent() != SerialChannel::ReceiveEvent)
        return;

    st.conectado = true;
    st.dato = ch5.readByte();
    st.contador += 1;

    if (st.contador == 1) {
        ch5.writeByte(WriteAnswer);
        return;
    }
    if (st.contador >= 2 && st.contador <= LastByte) {
        ch5.writeByte(quint8(st.trama.at(st.contador - 2)));
        if (st.contador == LastByte)
            ch5.close();
        putBack();
        return;
    }
    putBack();
    w.trace(QStringLiteral("error datos"));
    ch5.flushInput();
    ch5.close();
}

void ConfigWrite::putBack()
{
    w.Command43->setEnabled(true);
    w.Command13->setEnabled(true);
    w.configuracion->setEnabled(true);
    w.Command3->setEnabled(false);
    w.Command2->setEnabled(true);
    w.Timer1->start();
}
