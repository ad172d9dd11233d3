#include "numberformat.h"

#include <charconv>
#include <cmath>

namespace {

constexpr int kReadDigits = 15;
constexpr int kFloatDigits = 7;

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

} // namespace

double roundHalfAway(double v, int decimals)
{
    if (!std::isfinite(v) || v == 0.0)
        return v;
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

float storeRounded(double v, int decimals)
{
    return float(roundHalfAway(v, decimals));
}

QByteArray renderNumber(float value)
{
    const double v = value;
    if (v == 0.0)
        return QByteArrayLiteral(" 0");
    if (std::isnan(v))
        return QByteArrayLiteral(" nan");
    if (std::isinf(v))
        return v < 0 ? QByteArrayLiteral("-inf") : QByteArrayLiteral(" inf");

    const DecimalDigits d = decimalDigits(v, kFloatDigits);
    int count = d.count;
    while (count > 0 && d.digits[count - 1] == '0')
        --count;

    QByteArray out;
    out.reserve(16);
    out.append(v < 0 ? '-' : ' ');
    if (d.exponent >= 0) {
        // Integer part: the first exponent+1 digits, padded with zeros beyond the digits held.
        const int whole = d.exponent + 1;
        for (int i = 0; i < whole; ++i)
            out.append(i < count ? d.digits[i] : '0');
        if (count > whole) {
            out.append('.');
            out.append(d.digits + whole, count - whole);
        }
    } else {
        out.append('.');
        out.append(qsizetype(-d.exponent - 1), '0');
        out.append(d.digits, count);
    }
    return out;
}

QString dateText(QDate date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

QString timeText(QTime time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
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
