// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

// Lines 1..4 of the data file and the configuration text (cp1252, "\r\n" line ends).
QByteArray csvHeader(QDate today, QTime now, const QString &textoconf);

// Column titles, with the evaporation column for evaporation models, ended by "\r\n".
QByteArray csvTitleLine(bool evaporation);

// The whole file: header, titles, record lines, and one more "\r\n".
QByteArray csvFileText(const QByteArray &header, bool evaporation, const QByteArray &body);

// File name proposed in the save dialog: the location, a blank and d_M_yyyy without leading zeros
// ("Estacion Norte 7_9_2016"). The location comes from the logger, so it is made safe as a file name.
QString proposedCsvName(const QString &ubicacion, QDate today);
