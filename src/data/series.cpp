// SPDX-License-Identifier: GPL-3.0-or-later
#include "series.h"

#include "basefilecopy.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

struct NamedQuantity
{
    Quantity quantity;
    const char *name;
};
constexpr NamedQuantity kNames[] = {
    {Quantity::Temperatura, "temp"},
    {Quantity::Humedad, "rh"},
    {Quantity::Lluvia, "rain"},
    {Quantity::Viento, "wind"},
    {Quantity::Presion, "pressure"},
    {Quantity::Radiacion, "radiation"},
    {Quantity::Evaporacion, "evaporation"},
    {Quantity::Et0, "et0"},
};

// The most common positive step; the shorter one wins a tie, so that a gap is never taken for the interval.
qint64 commonStep(const QList<qint64> &times)
{
    QHash<qint64, int> counts;
    for (qsizetype i = 1; i < times.size(); ++i) {
        const qint64 step = times[i] - times[i - 1];
        if (step > 0)
            ++counts[step];
    }
    qint64 best = 0;
    int bestCount = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > bestCount || (it.value() == bestCount && it.key() < best)) {
            best = it.key();
            bestCount = it.value();
        }
    return best;
}

} // namespace

RecordSeries buildSeries(const std::vector<DecodedRecord> &records)
{
    SeriesBuilder builder;
    builder.reserve(qsizetype(records.size()));
    for (const DecodedRecord &r : records)
        builder.add(r);
    return builder.finish();
}

void SeriesBuilder::reserve(qsizetype records)
{
    m_readings.reserve(std::size_t(records));
}

void SeriesBuilder::add(const DecodedRecord &r)
{
    m_readings.push_back({r.moment().toMSecsSinceEpoch(),
                          {r.temperatura, r.humedad, r.lluvia, 0, r.velocidad, r.direccion, r.presion,
                           r.radiacion, r.evaporacion}});
    m_evaporation = m_evaporation || r.evaporation;
}

RecordSeries SeriesBuilder::finish()
{
    std::stable_sort(m_readings.begin(), m_readings.end(),
                     [](const Reading &a, const Reading &b) { return a.ms < b.ms; });
    RecordSeries s;
    const qsizetype n = qsizetype(m_readings.size());
    s.times.reserve(n);
    for (auto &v : s.values)
        v.reserve(n);
    s.evaporation = m_evaporation;
    double total = 0;
    for (const Reading &r : m_readings) {
        s.times.append(r.ms);
        for (int c = 0; c < kChannelCount; ++c)
            s.values[std::size_t(c)].append(double(r.values[std::size_t(c)]));
        total += double(r.values[std::size_t(Channel::Lluvia)]);
        s.values[std::size_t(Channel::LluviaTotal)].last() = total;
    }
    m_readings = {};

    s.stepMs = commonStep(s.times);
    int start = 0;
    for (int i = 1; i < s.size(); ++i)
        if (s.stepMs > 0 && 2 * (s.times[i] - s.times[i - 1]) > 3 * s.stepMs) {
            s.runs.emplace_back(start, i);
            start = i;
        }
    if (!s.isEmpty())
        s.runs.emplace_back(start, s.size());
    return s;
}

QList<Quantity> availableQuantities(const RecordSeries &series)
{
    QList<Quantity> out{Quantity::Temperatura, Quantity::Humedad, Quantity::Lluvia,
                        Quantity::Viento,      Quantity::Presion, Quantity::Radiacion};
    if (series.evaporation)
        out.append(Quantity::Evaporacion);
    if (!series.et0.isEmpty() && !series.isEmpty() &&
        series.times.last() - series.times.first() + series.stepMs > kLongPeriodMs)
        out.append(Quantity::Et0);
    return out;
}

QList<DailyValue> dailyEt0(const std::vector<DailySummary> &days)
{
    QList<DailyValue> out;
    for (const DailySummary &d : days)
        if (d.et0Mm)
            out.append({QDateTime(d.date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch(), *d.et0Mm});
    return out;
}

QByteArray et0Lines(const QList<DailyValue> &days)
{
    QByteArray out;
    for (const DailyValue &d : days)
        out += QDateTime::fromMSecsSinceEpoch(d.dayMs, Qt::UTC).date().toString(Qt::ISODate).toLatin1() +
               ',' + QByteArray::number(d.value, 'g', 17) + '\n';
    return out;
}

std::optional<QList<DailyValue>> parseEt0Lines(QByteArrayView text, QString *error)
{
    QList<DailyValue> out;
    int number = 0;
    for (const QByteArray &line : text.toByteArray().split('\n')) {
        ++number;
        if (line.isEmpty())
            continue;
        const qsizetype comma = line.indexOf(',');
        const QDate date = QDate::fromString(QString::fromLatin1(line.left(comma)), Qt::ISODate);
        bool ok = false;
        const double value = comma < 0 ? 0 : line.mid(comma + 1).toDouble(&ok);
        const qint64 ms = date.isValid() ? QDateTime(date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() : 0;
        if (!date.isValid() || !ok || !std::isfinite(value) || (!out.isEmpty() && ms <= out.last().dayMs)) {
            if (error)
                *error = QStringLiteral("line %1 is not a day after the one before and its ET0: %2")
                             .arg(number)
                             .arg(QString::fromLatin1(line.left(40)));
            return std::nullopt;
        }
        out.append({ms, value});
    }
    return out;
}

QString quantityName(Quantity q)
{
    for (const NamedQuantity &n : kNames)
        if (n.quantity == q)
            return QString::fromLatin1(n.name);
    return {};
}

std::optional<Quantity> quantityFromName(const QString &name)
{
    for (const NamedQuantity &n : kNames)
        if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
            return n.quantity;
    return std::nullopt;
}

std::optional<QList<Quantity>> parseQuantities(const QString &list, QString *bad)
{
    QList<Quantity> out;
    for (const QString &part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const std::optional<Quantity> q = quantityFromName(part.trimmed());
        if (!q) {
            if (bad)
                *bad = part.trimmed();
            return std::nullopt;
        }
        if (!out.contains(*q))
            out.append(*q);
    }
    if (out.isEmpty()) {
        if (bad)
            *bad = list;
        return std::nullopt;
    }
    return out;
}

QString momentText(qint64 ms, const QString &format)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(format);
}

namespace {

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// 1970-01-05, the first Monday after the epoch, in days.
constexpr qint64 kFirstMonday = 4;

// A step of the time axis: a fixed length (weeks counted from Monday), or whole months.
struct TickStep
{
    qint64 ms;  // 0 for a step of months
    int months; // 0 for a fixed step
    const char *format;
};

constexpr TickStep kTickSteps[] = {
    {kMinute, 0, "dd/MM/yyyy HH:mm"},
    {2 * kMinute, 0, "dd/MM/yyyy HH:mm"},
    {5 * kMinute, 0, "dd/MM/yyyy HH:mm"},
    {10 * kMinute, 0, "dd/MM/yyyy HH:mm"},
    {15 * kMinute, 0, "dd/MM/yyyy HH:mm"},
    {30 * kMinute, 0, "dd/MM/yyyy HH:mm"},
    {kHour, 0, "dd/MM/yyyy HH:mm"},
    {2 * kHour, 0, "dd/MM/yyyy HH:mm"},
    {3 * kHour, 0, "dd/MM/yyyy HH:mm"},
    {6 * kHour, 0, "dd/MM/yyyy HH:mm"},
    {12 * kHour, 0, "dd/MM/yyyy HH:mm"},
    {kDay, 0, "dd/MM/yyyy"},
    {2 * kDay, 0, "dd/MM/yyyy"},
    {7 * kDay, 0, "dd/MM/yyyy"},
    {14 * kDay, 0, "dd/MM/yyyy"},
    {0, 1, "MM/yyyy"},
    {0, 2, "MM/yyyy"},
    {0, 3, "MM/yyyy"},
    {0, 6, "MM/yyyy"},
    {0, 12, "yyyy"},
    {0, 24, "yyyy"},
    {0, 60, "yyyy"},
    {0, 120, "yyyy"},
    {0, 240, "yyyy"},
    {0, 600, "yyyy"},
    {0, 1200, "yyyy"},
};

// The ticks of one step in [min, max].
QList<qint64> ticksOf(const TickStep &step, qint64 min, qint64 max, int limit)
{
    QList<qint64> out;
    if (step.ms > 0) {
        const qint64 offset = step.ms % (7 * kDay) == 0 ? kFirstMonday * kDay : 0;
        for (qint64 t = (floorDiv(min - offset - 1, step.ms) + 1) * step.ms + offset; t <= max;
             t += step.ms) {
            out.append(t);
            if (out.size() > limit)
                break;
        }
        return out;
    }
    // The first of a month whose count since year 0 is a multiple of the step.
    const QDate first = QDateTime::fromMSecsSinceEpoch(min, Qt::UTC).date();
    qint64 month = qint64(first.year()) * 12 + first.month() - 1;
    month = (floorDiv(month - 1, step.months) + 1) * step.months;
    for (;; month += step.months) {
        const QDate d(int(floorDiv(month, 12)), int(month - floorDiv(month, 12) * 12) + 1, 1);
        const qint64 t = QDateTime(d, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        if (t < min)
            continue;
        if (t > max || out.size() > limit)
            break;
        out.append(t);
    }
    return out;
}

} // namespace

QList<TimeTick> timeTicks(qint64 min, qint64 max, int maxTicks)
{
    QList<TimeTick> out;
    if (max <= min || maxTicks < 1)
        return out;
    for (const TickStep &step : kTickSteps) {
        const QList<qint64> ticks = ticksOf(step, min, max, maxTicks);
        if (ticks.size() > maxTicks && &step != &kTickSteps[std::size(kTickSteps) - 1])
            continue;
        const QString format = QString::fromLatin1(step.format);
        for (qint64 t : ticks.mid(0, maxTicks))
            out.append({t, momentText(t, format)});
        return out;
    }
    return out;
}

QString stationHeading(const QString &serial, const QString &ubicacion)
{
    if (serial.isEmpty())
        return {};
    QString place = ubicacion;
    for (QChar &c : place)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    place = place.simplified();
    return place.isEmpty() ? QStringLiteral("Estación %1").arg(serial)
                           : QStringLiteral("Estación %1, %2").arg(serial, place);
}

QString chartTitle(const QString &source, const RecordSeries &series, qint64 min, qint64 max)
{
    const auto first = std::lower_bound(series.times.cbegin(), series.times.cend(), min);
    const auto last = std::upper_bound(series.times.cbegin(), series.times.cend(), max);
    QString period;
    if (first != last) {
        const QString format = QStringLiteral("dd/MM/yyyy HH:mm");
        period =
            QStringLiteral("del %1 al %2").arg(momentText(*first, format), momentText(*(last - 1), format));
    }
    if (source.isEmpty() || period.isEmpty())
        return source + period;
    return source + QStringLiteral(": ") + period;
}

RecordSeries imageSeries(QByteArrayView image, float Nserie)
{
    auto memoria = std::make_unique<Memoria>();
    copyBaseFile(*memoria, image, kMemo, {});
    return buildSeries(decodeRecords(*memoria, kMemo, Nserie));
}

RecordSeries storedRecordsSeries(QByteArrayView records, float Nserie)
{
    // A memory image's worth at a time, laid out from row 6 on with erased memory around, as a base file.
    const qsizetype count = records.size() / kStoredRecordBytes;
    auto memoria = std::make_unique<Memoria>();
    SeriesBuilder builder;
    builder.reserve(count);
    for (qsizetype done = 0; done < count; done += kImageRecords) {
        const qsizetype now = std::min(kImageRecords, count - done);
        memoria->fill(0xFF);
        std::memcpy(memoria->row(kFirstRecordRow), records.data() + done * kStoredRecordBytes,
                    std::size_t(now * kStoredRecordBytes));
        ProcesoState st;
        walkRecords(*memoria, kMemo, Nserie, st, [&builder](const DecodedRecord &r) { builder.add(r); });
    }
    return builder.finish();
}
