// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

#include <functional>

// Decoding state of the record decoder. It lives as long as the main window's state and is never reset:
// each record overwrites the fields before using them, only `valido` carries over between records.
struct ProcesoState
{
    // Clock fields of the record: BCD value, or 70 when the byte was not acceptable (anio: 0).
    qint16 horas = 0;
    qint16 minuto = 0;
    qint16 segundo = 0;
    qint16 dia = 0;
    qint16 mes = 0;
    qint16 anio = 0;
    bool valido = false; // record valid; false at start-up, so the very first record decoded gives no line
    float alto = 0;      // high byte of the two-byte value being read
    float humedad = 0;
    float temperatura = 0;
    float direccion = 0;
    float velocidad = 0;
    float radiacion = 0;
    float presion = 0;
    float lluvia = 0;
    float evaporacion = 0;
    QByteArray nombreDireccion;
    double hora = 0;    // time value of the record in days; hour 24..29 gives one day or more
    QDate fecha;        // date of the record, months and days beyond the calendar carried over
    QByteArray renglon; // lines built for the current row (cp1252); the caller empties it after each row
};

using TraceFn = std::function<void(const QString &)>;

// Feeds one byte of memoria to the decoder; contj is the byte's column (0..63). At the last byte of a valid
// record the record's line ("\r\n"-terminated) is appended to st.renglon.
void proceso(ProcesoState &st, int contj, quint8 dato, float Nserie, const TraceFn &trace);

// Loggers of this serial range also record evaporation.
bool isEvaporationModel(float Nserie);

// Compass name of a raw direction byte: "NNO" .. "N" for the multiples of 10 up to 160, "---" otherwise.
QByteArray directionName(quint8 byte);
