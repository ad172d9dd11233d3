// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/memoria.h"
#include "data/proceso.h"
#include "data/serialnumber.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

// The state of the main window, one instance from start-up to exit, read and written by every handler of the
// window; the logger session keeps its own state of each exchange and reports it, and the window's side of
// the operations copies what the window shows and keeps.
struct MainState
{
    quint8 CONF_MUE = 0; // sampling interval in minutes, two BCD digits (0x01 ... 0x60)
    // The serial number's digit characters after a configuration read; work bytes of the write and of the
    // serial-number programming otherwise.
    quint8 ser1 = 0, ser2 = 0, ser3 = 0, ser4 = 0, ser5 = 0, ser6 = 0, ser7 = 0, ser8 = 0;
    qint32 conti = 0; // row of memoria
    qint32 contj = 0; // column of memoria
    qint32 memo = 0;  // notifications of a complete download (2 + 4096), last row the exports decode
    bool linea = false;
    QByteArray linea6; // live readings text (Windows-1252)
    float Nserie = 0;
    qint16 numpuerto = 0; // port on which the logger last answered; 0 until then
    bool conectado = false;
    qint32 contador = 0;
    quint8 dato = 0;
    double hora = 0;  // logger time shown by MaskEdBox2, in days (may hold more than one day)
    QDate fecha;      // a date: the PC's after the clock check box, the one a configuration write sends
    QTime horaini;    // time of day a download started
    Memoria memoria;  // the logger's memory image
    ProcesoState rec; // record decoder's state; its renglon is the text of the current row
    QString textoconf;
    QByteArray trama;    // the 107 bytes of a configuration write
    QString minutos;     // the interval as decimal text, empty until a read brings a known code
    QString fechatxt;    // copy of fecha1's text
    QByteArray baseText; // content of the base file while it is copied
    SerialNumber serial; // the serial number of the last configuration read, the archive's key
};
