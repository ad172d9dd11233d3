// SPDX-License-Identifier: GPL-3.0-or-later
#include "liveframe.h"

#include "numberformat.h"

namespace {

// Live pairs are signed 16-bit, high byte first.
double signedPair(const quint8 *frame, int offset)
{
    return double(qint16(quint16(frame[offset] << 8 | frame[offset + 1])));
}

void appendLine(QByteArray &text, const char *label, double value, int decimals, const char *unit = "")
{
    text.append(label);
    text.append(renderNumber(storeRounded(value, decimals)));
    text.append(unit);
    text.append("\r\n");
}

} // namespace

QByteArray decodeLiveFrame(const quint8 *frame31)
{
    const quint8 *f = frame31;
    // A pressure high byte above 3 is no reading: the sensor's count is 10 bits.
    const bool pressureValid = f[12] <= 3;
    const double pressureRaw = pressureValid ? 256.0 * f[12] + f[13] : 0.0;

    QByteArray text;
    text.reserve(200);
    appendLine(text, "[RH%]=", (signedPair(f, 3) * 0.004 - 0.82) * 32.25, 0, "%");
    appendLine(text,
               "Temp[\xBA"
               "C]=",
               signedPair(f, 5) * 0.004 * 25 - 37.5, 1,
               "\xBA"
               "C");
    appendLine(text, "Dir Viento [\xBA]=", f[7] * 2.25, 1);
    appendLine(text, "vel Viento [Km/h]=", signedPair(f, 8) * 0.004 * 50 - 25, 1);
    appendLine(text, "Rad Solar kW/m2=", signedPair(f, 10) * 0.004 * 0.66, 3);
    appendLine(text, "Presion Atm [kPa]=", (pressureRaw + 98) * 0.899, 1);
    appendLine(text, "Pluv [mm]=", signedPair(f, 14) * 0.2, 1);
    appendLine(text, "Evaporacion=", signedPair(f, 16) / 100, 2);
    return text;
}
