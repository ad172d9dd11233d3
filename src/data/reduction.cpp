// SPDX-License-Identifier: GPL-3.0-or-later
#include "reduction.h"

#include <algorithm>

std::vector<Bucket> periodBuckets(std::span<const qint64> times, int points, std::optional<qint64> from,
                                  std::optional<qint64> to)
{
    std::vector<Bucket> out;
    const qsizetype n = qsizetype(times.size());
    if (n == 0)
        return out;
    if (n <= points) {
        out.reserve(std::size_t(n));
        for (qsizetype i = 0; i < n; ++i)
            out.push_back({i, i + 1});
        return out;
    }
    const qint64 start = from.value_or(times.front());
    const qint64 end = std::max(start, to.value_or(times.back()));
    const qint64 buckets = std::max(1, points / 2);
    const qint64 span = end - start + 1;
    auto bucketOf = [&](qint64 t) {
        // A record outside [from, to] is kept in the nearest end's bucket rather than dropped.
        return std::clamp((t - start) * buckets / span, qint64(0), buckets - 1);
    };
    qsizetype first = 0;
    qint64 current = bucketOf(times[0]);
    for (qsizetype i = 1; i < n; ++i) {
        const qint64 b = bucketOf(times[std::size_t(i)]);
        if (b != current) {
            out.push_back({first, i});
            first = i;
            current = b;
        }
    }
    out.push_back({first, n});
    return out;
}

namespace {

// The quantities that a bucket reduces to its minimum and maximum.
constexpr double PeriodRow::*kExtremes[] = {&PeriodRow::temperatura, &PeriodRow::humedad,
                                            &PeriodRow::direccion,   &PeriodRow::velocidad,
                                            &PeriodRow::radiacion,   &PeriodRow::presion};

} // namespace

std::vector<PeriodRow> reducePeriod(std::span<const PeriodRow> rows, int points, std::optional<qint64> from,
                                    std::optional<qint64> to)
{
    std::vector<qint64> times(rows.size());
    std::transform(rows.begin(), rows.end(), times.begin(), [](const PeriodRow &r) { return r.time; });
    const std::vector<Bucket> buckets = periodBuckets(times, points, from, to);

    std::vector<PeriodRow> out;
    out.reserve(2 * buckets.size());
    for (const Bucket &b : buckets) {
        const PeriodRow &head = rows[std::size_t(b.first)];
        if (b.size() == 1) {
            out.push_back(head);
            continue;
        }
        PeriodRow low = head;
        PeriodRow high = head;
        high.time = rows[std::size_t(b.last - 1)].time;
        low.lluvia = 0;
        std::optional<double> evaporation;
        for (qsizetype i = b.first; i < b.last; ++i) {
            const PeriodRow &r = rows[std::size_t(i)];
            for (double PeriodRow::*q : kExtremes) {
                low.*q = std::min(low.*q, r.*q);
                high.*q = std::max(high.*q, r.*q);
            }
            low.lluvia += r.lluvia;
            if (r.evaporacion)
                evaporation = evaporation.value_or(0) + *r.evaporacion;
        }
        high.lluvia = 0;
        low.evaporacion = evaporation;
        high.evaporacion = evaporation ? std::optional<double>(0) : std::nullopt;
        out.push_back(low);
        out.push_back(high);
    }
    return out;
}
