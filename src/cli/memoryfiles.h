// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/memoria.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The record lines of a memory image as the window's exports write them (rows 6 to kMemo, one decoder started
// afresh), with the evaporation column when Nserie names an evaporation model.
QByteArray recordLines(const Memoria &m, float Nserie);

// An eight-digit serial number as the configuration shows it ("02080057") read as the window reads it.
std::optional<float> serialNumberValue(const QString &digits);

// The path that a file named beside another takes: same folder, same name without its last extension, then
// extension (".rgt" beside "Norte 7_9_2016.CSV" is "Norte 7_9_2016.rgt").
QString besidePath(const QString &path, const QString &extension);
