// SPDX-License-Identifier: GPL-3.0-or-later
#include "csvexport.h"

#include "codepage.h"
#include "numberformat.h"

QByteArray csvHeader(QDate today, QTime now, const QString &textoconf)
{
    QByteArray header;
    header.append(" Equipo Registrador VINTOR \r\n");
    header.append("proceso realizado el ");
    header.append(dateText(today).toLatin1());
    header.append("  a las ");
    header.append(timeText(now).toLatin1());
    header.append("\r\n");
    header.append("\r\n");
    header.append("Datos de configuracion\r\n");
    header.append(stringToCp1252(textoconf));
    return header;
}

QByteArray csvTitleLine(bool evaporation)
{
    QString titles = QStringLiteral(u"Fecha,Hora,RH[%],Temp[ºC],Dir Viento [º], Dir Viento (R) ,"
                                    u"Vel Viento[km/h],Rad Solar [KW/m2],Pres. Atm [kPa],Plu parcial[mm]");
    if (evaporation)
        titles += QStringLiteral(",Eva parcial[mm]");
    titles += QStringLiteral("\r\n");
    return stringToCp1252(titles);
}

QByteArray csvFileText(const QByteArray &header, bool evaporation, const QByteArray &body)
{
    const QByteArray titles = csvTitleLine(evaporation);
    QByteArray text;
    text.reserve(header.size() + titles.size() + body.size() + 2);
    text.append(header);
    text.append(titles);
    text.append(body);
    text.append("\r\n");
    return text;
}

namespace {

bool forbiddenInFileName(QChar ch)
{
    const char16_t u = ch.unicode();
    if (u < 0x20 || u == 0x7F)
        return true;
    switch (u) {
    case '/':
    case '\\':
    case '<':
    case '>':
    case ':':
    case '"':
    case '|':
    case '?':
    case '*':
        return true;
    default:
        return false;
    }
}

// The location field is fixed-width and padded with blanks. A name starting with "." would be hidden or
// climb out of the chosen folder, and one starting with a blank is easily mistaken.
QString sanitisedLocation(const QString &ubicacion)
{
    QString name = ubicacion;
    while (!name.isEmpty() && name.back() == u' ')
        name.chop(1);
    for (QChar &ch : name) {
        if (forbiddenInFileName(ch))
            ch = u'_';
    }
    qsizetype start = 0;
    while (start < name.size() && (name[start] == u'.' || name[start] == u' '))
        ++start;
    return name.mid(start);
}

} // namespace

QString proposedCsvName(const QString &ubicacion, QDate today)
{
    const QString date = QStringLiteral("%1_%2_%3").arg(today.day()).arg(today.month()).arg(today.year());
    const QString location = sanitisedLocation(ubicacion);
    if (location.isEmpty())
        return date;
    return location + u' ' + date;
}
