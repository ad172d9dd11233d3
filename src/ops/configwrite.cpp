// SPDX-License-Identifier: GPL-3.0-or-later
#include "configwrite.h"

#include "protocol/readexchange.h"

#include "data/codepage.h"
#include "data/numberformat.h"
#include "operatorwindow.h"
#include "prologue.h"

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

ConfigWrite::ConfigWrite(OperatorWindow &w) : w(w), m_exchange(w.serialLine(), w.state())
{
    m_exchange.setListener(this);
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

    // When checked, unchecking loads the PC's date and time once more: the logger gets those of this moment.
    w.ui().Check1->setChecked(false);

    // Counted in bytes of the code page, so that the payload has exactly one byte per position.
    QByteArray texts;
    const std::pair<QLineEdit *, int> fields[] = {
        {w.ui().Text2, 30}, {w.ui().Text3, 35}, {w.ui().Text4, 15}, {w.ui().Text5, 15}, {w.ui().Text7, 5}};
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

    composeTrama(st, texts);

    openOrReport(w, 5, [this] { return m_exchange.start(); }, {noLoggerText(), {}, {}});
    closingSteps();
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

void ConfigWrite::trace(const QString &text)
{
    w.trace(text);
}

void ConfigWrite::answered()
{
    putBack();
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
