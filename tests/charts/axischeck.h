// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rule every value axis of a chart panel keeps, checked the same way for the window and the image.

#include "charts/panelchart.h"

#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace chartfixture {

// What a panel's value axes must be, at any height, in the window and in the image alike: each spans what it
// shows with a small margin, only rain, radiation and evaporation (and the rain's total) start at zero, the
// compass of the wind direction is whole, and the ticks are round and no closer than a label's height. Empty
// when they are; otherwise what is wrong.
inline QString axisFault(const PanelChart *chart, const RecordSeries &s)
{
    const QList<QAbstractAxis *> axes = chart->axes(Qt::Vertical);
    if (axes.isEmpty())
        return QStringLiteral("no value axis");
    const TimeRange range = chart->timeRange();
    for (QAbstractAxis *abstract : axes) {
        auto *axis = qobject_cast<QValueAxis *>(abstract);
        const bool right = axis->alignment() == Qt::AlignRight;
        const QString name = quantityName(chart->quantity()) + (right ? QStringLiteral(" right") : QString());
        auto fault = [&](const QString &what) {
            return QStringLiteral("%1: %2 (axis %3 to %4, ticks every %5 from %6)")
                .arg(name, what)
                .arg(axis->min())
                .arg(axis->max())
                .arg(axis->tickInterval())
                .arg(axis->tickAnchor());
        };
        if (axis->tickType() != QValueAxis::TicksDynamic)
            return fault(QStringLiteral("ticks not placed on round values"));
        const double interval = axis->tickInterval();
        if (chart->quantity() == Quantity::Viento && right) {
            if (!(axis->min() < 0 && axis->max() > 360 && axis->max() < 400 && std::fmod(360, interval) == 0))
                return fault(QStringLiteral("not the whole compass"));
            continue;
        }
        Channel c = Channel::Temperatura;
        switch (chart->quantity()) {
        case Quantity::Temperatura:
            c = Channel::Temperatura;
            break;
        case Quantity::Humedad:
            c = Channel::Humedad;
            break;
        case Quantity::Lluvia:
            c = right ? Channel::LluviaTotal : Channel::Lluvia;
            break;
        case Quantity::Viento:
            c = Channel::Velocidad;
            break;
        case Quantity::Presion:
            c = Channel::Presion;
            break;
        case Quantity::Radiacion:
            c = Channel::Radiacion;
            break;
        case Quantity::Evaporacion:
            c = Channel::Evaporacion;
            break;
        }
        const bool fromZero = c == Channel::Lluvia || c == Channel::LluviaTotal || c == Channel::Radiacion ||
                              c == Channel::Evaporacion;
        double low = 0, high = 0;
        if (c == Channel::Lluvia || c == Channel::Evaporacion) {
            for (const Bar &bar : chart->bars())
                high = std::max(high, bar.value);
        } else {
            const QList<double> &v = s.channel(c);
            const auto first =
                std::lower_bound(s.times.cbegin(), s.times.cend(), range.min) - s.times.cbegin();
            const auto last =
                std::upper_bound(s.times.cbegin(), s.times.cend(), range.max) - s.times.cbegin();
            const bool inView = first < last;
            const auto [mn, mx] =
                std::minmax_element(v.cbegin() + (inView ? first : 0), inView ? v.cbegin() + last : v.cend());
            low = *mn;
            high = *mx;
        }
        const double span = axis->max() - axis->min();
        if (fromZero) {
            if (axis->min() != 0)
                return fault(QStringLiteral("does not start at zero"));
            if (!(axis->max() > high && axis->max() <= std::max(1.1 * high, 1.1)))
                return fault(QStringLiteral("top not just over the highest value %1").arg(high));
        } else {
            if (!(axis->min() < low && axis->max() > high))
                return fault(QStringLiteral("does not span %1 to %2").arg(low).arg(high));
            if (span > std::max(1.2 * (high - low), 11.0))
                return fault(QStringLiteral("margin too wide around %1 to %2").arg(low).arg(high));
        }
        // Round ticks: 1, 2, 2.5 or 5 times a power of ten, on its multiples, two at least inside.
        const double mantissa = interval / std::pow(10.0, std::floor(std::log10(interval) + 1e-9));
        if (!(std::abs(mantissa - 1) < 1e-6 || std::abs(mantissa - 2) < 1e-6 ||
              std::abs(mantissa - 2.5) < 1e-6 || std::abs(mantissa - 5) < 1e-6))
            return fault(QStringLiteral("interval not round"));
        const double multiple = axis->tickAnchor() / interval;
        if (std::abs(multiple - std::round(multiple)) > 1e-6 || axis->tickAnchor() < axis->min() - 1e-9 ||
            axis->tickAnchor() >= axis->min() + interval)
            return fault(QStringLiteral("ticks not on multiples of the interval"));
        // Two ticks at least where the plot has room for two labels.
        const int ticks = int(std::floor((axis->max() - axis->tickAnchor()) / interval + 1e-9)) + 1;
        const qreal height = chart->plotArea().height();
        if (ticks < (height >= 30 ? 2 : 1))
            return fault(QStringLiteral("too few ticks in a plot %1 px high").arg(height));
        const double pixels = interval / span * height;
        if (ticks > 1 && pixels < 12)
            return fault(QStringLiteral("ticks %1 px apart in a plot %2 px high")
                             .arg(pixels)
                             .arg(chart->plotArea().height()));
    }
    return {};
}

} // namespace chartfixture
