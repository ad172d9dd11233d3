// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

// Rounds the decimal number that v stands for, read to 15 significant digits, to the given decimals with
// halves away from zero. Reading the digits first keeps 8.645 (stored a hair below) rounding to 8.65.
double roundHalfAway(double v, int decimals);

// The converted readings are kept as 32-bit floats after rounding to their pattern.
float storeRounded(double v, int decimals);

// The rendering of every number in the files and on the live display: a leading blank when zero or positive,
// "-" when negative, "." as the decimal point, at most 7 significant digits (what a float holds), no trailing
// zeros, no point when no decimals remain and no "0" before the point below 1: 0.8 -> " .8", -7.5 -> "-7.5".
QByteArray renderNumber(float v);
// The same rendering appended to out, for the record lines built by the thousand.
void appendNumber(QByteArray &out, float v);

// Fixed texts, independent of the host's locale.
QString dateText(QDate date); // "dd/MM/yyyy"
QString timeText(QTime time); // "HH:mm:ss"
// The same texts appended to out (ASCII); an invalid date or time appends nothing.
void appendDateText(QByteArray &out, QDate date);
void appendTimeText(QByteArray &out, QTime time);

// Time values are fractions of a day (a record stamped hour 24 holds 1.0).
double timeValue(int h, int m, int s);
// The time value of a time of day, its milliseconds included.
double timeValue(QTime time);
// The time of day of a time value, rounded to the nearest second, wrapping at midnight.
QTime timeOfDay(double days);
// The whole days of a time value rounded to the nearest second, so that timeOfDay and wholeDays together
// always name the same moment (23:59:59.9 is day 1, 00:00:00).
int wholeDays(double days);
