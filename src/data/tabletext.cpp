// SPDX-License-Identifier: GPL-3.0-or-later
#include "tabletext.h"

#include "codepage.h"
#include "numberformat.h"

QByteArray tableHeading()
{
    return stringToCp1252(QStringLiteral(u"Fecha,Hora,Temperatura[ºC],Precipitacion[mm]\r\n"));
}

QByteArray tableFileText(const QByteArray &body)
{
    const QByteArray heading = tableHeading();
    QByteArray text;
    text.reserve(heading.size() + body.size() + 2);
    text.append(heading);
    text.append(body);
    text.append("\r\n");
    return text;
}

namespace {

QString spanishLongDate(QDate date)
{
    static const char16_t *const kDays[] = {u"lunes",   u"martes", u"miércoles", u"jueves",
                                            u"viernes", u"sábado", u"domingo"};
    static const char16_t *const kMonths[] = {u"enero",      u"febrero", u"marzo",     u"abril",
                                              u"mayo",       u"junio",   u"julio",     u"agosto",
                                              u"septiembre", u"octubre", u"noviembre", u"diciembre"};
    if (!date.isValid())
        return QString();
    return QStringLiteral("%1, %2 de %3 de %4")
        .arg(QString::fromUtf16(kDays[date.dayOfWeek() - 1]))
        .arg(date.day())
        .arg(QString::fromUtf16(kMonths[date.month() - 1]))
        .arg(date.year());
}

} // namespace

QString eventReport(QDate today, QTime now)
{
    // The events text is emptied by every export and filled by nothing, so it adds nothing here.
    return QStringLiteral("Registro de eventos y configuracion de equipo registrador  \r\n") +
           QStringLiteral("proceso realizado el ") + spanishLongDate(today) + QStringLiteral("  a las ") +
           timeText(now) +
           QStringLiteral("\r\n\r\nDATOS DE CONFIGURACION\r\n\r\nEventos producidos:\r\n\r\n");
}
