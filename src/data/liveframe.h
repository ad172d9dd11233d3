// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

// Length of the logger's live frame.
constexpr int kLiveFrameBytes = 31;

// The eight reading lines of one live frame (cp1252, each ended by "\r\n"): humidity, temperature, wind
// direction, wind speed, radiation, pressure, rainfall and evaporation. frame31 points at 31 bytes.
QByteArray decodeLiveFrame(const quint8 *frame31);
