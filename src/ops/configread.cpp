#include "configread.h"

#include "app/inicio.h"
#include "data/codepage.h"
#include "data/numberformat.h"
#include "link/serialchannel.h"
#include "link/waits.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

constexpr quint8 ExchangeStart = 0x55;
constexpr quint8 ReadAnswer = 0x60;
constexpr int LastByte = 113;

// Bounds of hours, minutes, seconds, day, month and year; day and month share the bound of minutes.
constexpr quint8 ClockBounds[6] = {0x23, 0x59, 0x59, 0x59, 0x59, 0x64};

constexpr quint8 IntervalCodes[6] = {0x01, 0x05, 0x10, 0x15, 0x30, 0x60};
const char *const IntervalMinutes[6] = {"1", "5", "10", "15", "30", "60"};

quint8 *serialDigit(MainState &st, int i)
{
    quint8 *const digits[8] = {&st.ser1, &st.ser2, &st.ser3, &st.ser4,
                               &st.ser5, &st.ser6, &st.ser7, &st.ser8};
    return digits[i - 1];
}

// "0" plus each nibble: 0x23 gives "23", 0x1A gives "1:".
QString bcdDigits(quint8 byte)
{
    return QString(QLatin1Char(char('0' + (byte >> 4)))) + QLatin1Char(char('0' + (byte & 0x0F)));
}

} // namespace

void ConfigRead::click()
{
    MainState &st = w.state();
    w.closeSplash();
    if (!st.conectado) {
        w.messages().show(inicio::noLoggerText());
        w.offerReconnect();
        return;
    }

    st.conectado = false;
    for (QLineEdit *box : {w.Text2, w.Text3, w.Text4, w.Text5, w.Text7})
        box->setText(QString());

    w.closeUnfinishedExchanges();
    wakeStep(w.channel(1), st.numpuerto, w.clock());

    SerialChannel &ch2 = w.channel(2);
    ch2.setPort(st.numpuerto);
    ch2.open();
    ch2.writeByte(ExchangeStart);
    st.contador = 0;

    replyWait(w.clock(), 1, [&st] { return st.conectado; });
    if (!st.conectado) {
        w.messages().show(inicio::noLoggerText());
        w.offerReconnect();
        ch2.close();
        w.configuracion->setEnabled(true);
    }
    w.Command3->setEnabled(false);
    w.Command2->setEnabled(true);
}

void ConfigRead::receive()
{
    MainState &st = w.state();
    SerialChannel &ch2 = w.channel(2);
    if (ch2.lastEvent() != SerialChannel::ReceiveEvent)
        return;

    st.conectado = true;
    st.dato = ch2.readByte();
    st.contador += 1;
    const int n = st.contador;

    if (n == 1) {
        ch2.writeByte(ReadAnswer);
        return;
    }
    if (n == 2) {
        ch2.writeByte(ExchangeStart);
        return;
    }
    if (n > LastByte) {
        ch2.flushInput();
        w.trace(QStringLiteral("error en contador"));
        ch2.close();
        return;
    }

    const QChar character = cp1252ToChar(st.dato);
    if (n <= 6)
        serie(n - 2);
    else if (n <= 36)
        w.Text2->setText(w.Text2->text() + character);
    else if (n <= 71)
        w.Text3->setText(w.Text3->text() + character);
    else if (n <= 86)
        w.Text4->setText(w.Text4->text() + character);
    else if (n <= 101)
        w.Text5->setText(w.Text5->text() + character);
    else if (n <= 106)
        w.Text7->setText(w.Text7->text() + character);
    else if (n == 107)
        interval();
    else {
        const int index = n - 108;
        const bool inRange = clockByte(index);
        if (index == 2 && inRange)
            formTime();
        if (index == 5 && inRange)
            formDate();
    }

    ch2.writeByte(st.dato);
    if (n == LastByte)
        endOfExchange();
}

void ConfigRead::serie(int k)
{
    MainState &st = w.state();
    *serialDigit(st, 2 * k - 1) = quint8('0' + (st.dato >> 4));
    *serialDigit(st, 2 * k) = quint8('0' + (st.dato & 0x0F));
    if (k != 4)
        return;

    QString digits;
    for (int i = 1; i <= 8; ++i)
        digits += QLatin1Char(char(*serialDigit(st, i)));
    w.Label4->setText(QStringLiteral("Nro  : ") + digits);

    // A digit above "9" is no number: Nserie keeps its value.
    qint64 value = 0;
    for (QChar c : std::as_const(digits)) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return;
        value = value * 10 + (c.unicode() - '0');
    }
    st.Nserie = float(value);
}

void ConfigRead::interval()
{
    MainState &st = w.state();
    st.CONF_MUE = st.dato;
    for (int i = 1; i <= 6; ++i) {
        if (st.dato != IntervalCodes[i - 1])
            continue;
        st.minutos = QString::fromLatin1(IntervalMinutes[i - 1]);
        w.option(i)->setChecked(true);
        for (int j = 1; j <= 6; ++j)
            if (j != i)
                w.option(j)->setChecked(false);
        for (int j = 1; j <= 6; ++j)
            w.option(j)->setVisible(j == i);
        return;
    }
}

bool ConfigRead::clockByte(int index)
{
    MainState &st = w.state();
    reloj[index] = QString::number(st.dato);
    if (st.dato <= ClockBounds[index]) {
        reloj[index] = bcdDigits(st.dato);
        return true;
    }
    w.trace(index < 3 ? QStringLiteral("hora mal") : QStringLiteral("fecha mal"));
    return false;
}

void ConfigRead::formTime()
{
    bool okH = false, okM = false, okS = false;
    const int h = reloj[0].toInt(&okH), m = reloj[1].toInt(&okM), s = reloj[2].toInt(&okS);
    if (!okH || !okM || !okS)
        return;
    // Larger values carry: 96 minutes are one hour and 36, 36 hours run into the next day.
    const double time = timeValue(h, m, s);
    const QString text = timeText(timeOfDay(time));
    w.MaskEdBox2->setText(text);
    if (w.MaskEdBox2->text() != text)
        return;
    w.state().hora = time;
}

void ConfigRead::formDate()
{
    bool okD = false, okM = false, okY = false;
    const int d = reloj[3].toInt(&okD), m = reloj[4].toInt(&okM), y = reloj[5].toInt(&okY);
    if (!okD || !okM || !okY)
        return;
    // Carries like a calendar: day 32 of January is the first of February, month 13 the January after.
    const QDate date = QDate(2000 + y, 1, 1).addMonths(m - 1).addDays(d - 1);
    w.showFecha(date);
}

void ConfigRead::endOfExchange()
{
    MainState &st = w.state();
    st.contador = 0;
    w.Timer1->start();
    w.configuracion->setEnabled(true);
    w.channel(2).close();

    const QString crlf = QStringLiteral("\r\n");
    st.textoconf.clear();
    // Without a known interval the first line has no number, and the first six lines are left out.
    bool ok = false;
    const int minutes = st.minutos.toInt(&ok);
    if (ok) {
        st.textoconf = QStringLiteral("Muestras cada") + QLatin1Char(' ') + QLatin1Char(' ') +
                       QString::number(minutes) + QStringLiteral(" Minutos") + crlf + w.Label4->text() +
                       crlf + QStringLiteral("Usuario: ") + w.Text2->text() + crlf +
                       QStringLiteral("Ubicacion: ") + w.Text3->text() + crlf + QStringLiteral("Latitud: ") +
                       w.Text4->text() + crlf + QStringLiteral("Longitud: ") + w.Text5->text();
    }
    st.textoconf += crlf + QStringLiteral("Altitud: ") + w.Text7->text() + crlf + crlf + crlf;
}
