// SPDX-License-Identifier: GPL-3.0-or-later
#include "series.h"

#include "basefilecopy.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <memory>
#include <numeric>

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
    std::vector<int> order(records.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<qint64> moments(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        moments[i] = records[i].moment().toMSecsSinceEpoch();
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return moments[a] < moments[b]; });

    RecordSeries s;
    s.times.reserve(qsizetype(records.size()));
    for (auto &v : s.values)
        v.reserve(qsizetype(records.size()));
    double total = 0;
    for (int i : order) {
        const DecodedRecord &r = records[std::size_t(i)];
        s.times.append(moments[std::size_t(i)]);
        total += double(r.lluvia);
        const double readings[kChannelCount] = {r.temperatura, r.humedad,   r.lluvia,
                                                total,         r.velocidad, r.direccion,
                                                r.presion,     r.radiacion, r.evaporacion};
        for (int c = 0; c < kChannelCount; ++c)
            s.values[std::size_t(c)].append(readings[c]);
        s.evaporation = s.evaporation || r.evaporation;
    }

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

QList<TimeTick> timeTicks(qint64 min, qint64 max, int maxTicks)
{
    static const qint64 steps[] = {kMinute,      2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute,
                                   30 * kMinute, kHour,       2 * kHour,   3 * kHour,    6 * kHour,
                                   12 * kHour,   kDay,        2 * kDay,    7 * kDay,     14 * kDay,
                                   30 * kDay,    91 * kDay,   365 * kDay};
    QList<TimeTick> out;
    if (max <= min || maxTicks < 1)
        return out;
    qint64 step = steps[std::size(steps) - 1];
    for (qint64 candidate : steps)
        if ((max - min) / candidate < maxTicks) {
            step = candidate;
            break;
        }
    // Beyond a year the step grows by whole years until the ticks fit.
    while ((max - min) / step >= maxTicks)
        step += 365 * kDay;
    // The first multiple of the step at or after min.
    qint64 first = min / step * step;
    if (first < min)
        first += step;
    const QString format = QStringLiteral("dd/MM HH:mm");
    for (qint64 t = first; t <= max; t += step)
        out.append({t, momentText(t, format)});
    return out;
}

RecordSeries imageSeries(QByteArrayView image, float Nserie)
{
    auto memoria = std::make_unique<Memoria>();
    copyBaseFile(*memoria, image, kMemo, {});
    return buildSeries(decodeRecords(*memoria, kMemo, Nserie));
}
