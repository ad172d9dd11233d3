// SPDX-License-Identifier: GPL-3.0-or-later
#include "numberformat.h"

#include <charconv>
#include <cmath>

namespace {

constexpr int kReadDigits = 15;
constexpr int kFloatDigits = 7;

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

struct DecimalDigits
{
    char digits[kReadDigits + 2];
    int count = 0;    // significant digits held
    int exponent = 0; // value = d1.d2d3... * 10^exponent
};

// Scientific digits of |v| with the given number of significant digits; v must be finite and non-zero.
DecimalDigits decimalDigits(double v, int significant)
{
    char text[48];
    const auto res =
        std::to_chars(text, text + sizeof text, std::fabs(v), std::chars_format::scientific, significant - 1);
    DecimalDigits d;
    const char *p = text;
    for (; p < res.ptr && *p != 'e'; ++p) {
        if (*p != '.')
            d.digits[d.count++] = *p;
    }
    if (p < res.ptr) {
        ++p;
        if (*p == '+')
            ++p;
        std::from_chars(p, res.ptr, d.exponent);
    }
    return d;
}

// The rounding done on the 15-digit decimal text of v itself.
double roundDecimalDigits(double v, int decimals)
{
    const DecimalDigits d = decimalDigits(v, kReadDigits);
    // Digits before the rounding position; the digit at that position decides.
    const int kept = d.exponent + 1 + decimals;
    if (kept >= d.count)
        return v;
    if (kept < 0)
        return 0.0;

    // Magnitude as an integer count of 10^-decimals, with a leading 0 to take a carry.
    char digits[kReadDigits + 3];
    int n = 0;
    digits[n++] = '0';
    for (int i = 0; i < kept; ++i)
        digits[n++] = d.digits[i];
    if (d.digits[kept] >= '5') {
        int i = n - 1;
        while (digits[i] == '9')
            digits[i--] = '0';
        ++digits[i];
    }
    char text[48];
    int len = 0;
    if (v < 0)
        text[len++] = '-';
    for (int i = 0; i < n; ++i)
        text[len++] = digits[i];
    text[len++] = 'e';
    len = int(std::to_chars(text + len, text + sizeof text, -decimals).ptr - text);
    double result = 0.0;
    std::from_chars(text, text + len, result);
    return result == 0.0 ? 0.0 : result;
}

void putTwoDigits(char *text, int v)
{
    text[0] = char('0' + v / 10 % 10);
    text[1] = char('0' + v % 10);
}

} // namespace

double roundHalfAway(double v, int decimals)
{
    if (!std::isfinite(v) || v == 0.0)
        return v;
    // Away from a half, the nearest count of 10^-decimals is the same whether v is read exactly or to 15
    // digits (they differ by at most 5e-15 relative), and count / 10^decimals is then the correctly rounded
    // result; only values close to a half need the digit text.
    if (decimals >= 0 && decimals <= 15) {
        const double scale = kPowersOfTen[decimals];
        const double scaled = std::fabs(v) * scale;
        if (scaled < 1e13) {
            const double whole = std::floor(scaled);
            const double fraction = scaled - whole;
            if (std::fabs(fraction - 0.5) > 1e-12 * (scaled + 1)) {
                const double count = fraction > 0.5 ? whole + 1 : whole;
                if (count == 0)
                    return 0.0;
                return std::copysign(count / scale, v);
            }
        }
    }
    return roundDecimalDigits(v, decimals);
}

float storeRounded(double v, int decimals)
{
    return float(roundHalfAway(v, decimals));
}

void appendNumber(QByteArray &out, float value)
{
    const double v = value;
    if (v == 0.0) {
        out.append(" 0");
        return;
    }
    if (std::isnan(v)) {
        out.append(" nan");
        return;
    }
    if (std::isinf(v)) {
        out.append(v < 0 ? "-inf" : " inf");
        return;
    }

    const DecimalDigits d = decimalDigits(v, kFloatDigits);
    int count = d.count;
    while (count > 0 && d.digits[count - 1] == '0')
        --count;
    // Built in place and appended once; a float needs at most 39 integer digits, or a point, 44 zeros and 7
    // digits.
    char text[80];
    int len = 0;
    text[len++] = v < 0 ? '-' : ' ';
    if (d.exponent >= 0) {
        // Integer part: the first exponent+1 digits, padded with zeros beyond the digits held.
        const int whole = d.exponent + 1;
        for (int i = 0; i < whole; ++i)
            text[len++] = i < count ? d.digits[i] : '0';
        if (count > whole) {
            text[len++] = '.';
            for (int i = whole; i < count; ++i)
                text[len++] = d.digits[i];
        }
    } else {
        text[len++] = '.';
        for (int i = 0; i < -d.exponent - 1; ++i)
            text[len++] = '0';
        for (int i = 0; i < count; ++i)
            text[len++] = d.digits[i];
    }
    out.append(text, len);
}

QByteArray renderNumber(float v)
{
    QByteArray out;
    out.reserve(16);
    appendNumber(out, v);
    return out;
}

void appendDateText(QByteArray &out, QDate date)
{
    if (!date.isValid())
        return;
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day);
    if (year < 0 || year > 9999) {
        out.append(dateText(date).toLatin1());
        return;
    }
    char text[10];
    putTwoDigits(text, day);
    text[2] = '/';
    putTwoDigits(text + 3, month);
    text[5] = '/';
    putTwoDigits(text + 6, year / 100);
    putTwoDigits(text + 8, year % 100);
    out.append(text, sizeof text);
}

void appendTimeText(QByteArray &out, QTime time)
{
    if (!time.isValid())
        return;
    char text[8];
    putTwoDigits(text, time.hour());
    text[2] = ':';
    putTwoDigits(text + 3, time.minute());
    text[5] = ':';
    putTwoDigits(text + 6, time.second());
    out.append(text, sizeof text);
}

QString dateText(QDate date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

QString timeText(QTime time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}

double timeValue(QTime time)
{
    return QTime(0, 0).msecsTo(time) / 86400000.0;
}

double timeValue(int h, int m, int s)
{
    return (h * 3600 + m * 60 + s) / 86400.0;
}

namespace {

constexpr qint64 kSecondsPerDay = 86400;

qint64 roundedSeconds(double days)
{
    return std::llround(days * double(kSecondsPerDay));
}

} // namespace

QTime timeOfDay(double days)
{
    if (!std::isfinite(days))
        return QTime(0, 0);
    qint64 seconds = roundedSeconds(days) % kSecondsPerDay;
    if (seconds < 0)
        seconds += kSecondsPerDay;
    return QTime(0, 0).addSecs(int(seconds));
}

int wholeDays(double days)
{
    if (!std::isfinite(days))
        return 0;
    const qint64 seconds = roundedSeconds(days);
    qint64 whole = seconds / kSecondsPerDay;
    if (seconds % kSecondsPerDay < 0)
        --whole;
    return int(whole);
}
