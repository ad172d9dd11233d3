// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "memoria.h"
#include "proceso.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>

#include <array>
#include <functional>
#include <vector>

// One record of the memory image that the exports write a line for, with its readings as numbers.
struct DecodedRecord
{
    // The moment the line writes: the record's date carried by its whole days (hour 24 is 00:00 of the next
    // day) and the time of day. The logger's clock has no time zone, so the moment is a plain local reading.
    QDate date;
    int secondsOfDay = 0; // 0 .. 86399
    float humedad = 0;
    float temperatura = 0;
    float direccion = 0; // degrees
    QByteArray nombreDireccion;
    float velocidad = 0;
    float radiacion = 0;
    float presion = 0;
    float lluvia = 0;
    float evaporacion = 0; // only meaningful when `evaporation`
    bool evaporation = false;
    int row = 0;  // row of memoria
    int half = 0; // 0: bytes 0..31 of the row, 1: bytes 32..63
    std::array<quint8, 32> raw{};
    QByteArray line; // the exported line, "\r\n" included

    // The moment as a time-zone-free date and time (UTC is used only as a spec without daylight saving).
    QDateTime moment() const;
};

using RecordFn = std::function<void(const DecodedRecord &)>;

// The records of rows 0..memo that the exports keep (rows 6..7999), in the order the exports write them,
// through the same decoder state the exports use; st.renglon is emptied after each row as walkMemoria does.
void walkRecords(const Memoria &m, int memo, float Nserie, ProcesoState &st, const RecordFn &onRecord);

// The same, collected; a fresh decoder state, as for a base file or a download decoded on its own.
std::vector<DecodedRecord> decodeRecords(const Memoria &m, int memo, float Nserie);

// The line one stored record writes, for a model with or without evaporation: the record's own 32 bytes
// decide it, so a record kept raw renders again exactly. Empty when the record's clock is not a valid date.
QByteArray renderRecordLine(const std::array<quint8, 32> &raw, float Nserie);
