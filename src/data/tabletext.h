// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

// "Fecha,Hora,Temperatura[ºC],Precipitacion[mm]" and "\r\n", in cp1252.
QByteArray tableHeading();

// The whole table file: heading, record lines, and one more "\r\n".
QByteArray tableFileText(const QByteArray &body);

// The event report composed with the table; its date is the Spanish long date
// ("miércoles, 7 de septiembre de 2016") whatever the host's language.
QString eventReport(QDate today, QTime now);
