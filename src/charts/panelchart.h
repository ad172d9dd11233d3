// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/series.h"

#include <QChart>
#include <QColor>

#include <optional>

class MarksItem;
class QCategoryAxis;
class QGraphicsLineItem;
class QValueAxis;

// The colour each channel is drawn in, the same in the window and in the images.
QColor channelColor(Channel c);
// The panel's heading, with the unit.
QString quantityTitle(Quantity q);

// The time range a series covers: from the start of its first interval to its last record.
struct TimeRange
{
    qint64 min = 0;
    qint64 max = 0;
    qint64 width() const { return max - min; }
    bool operator==(const TimeRange &) const = default;
};
TimeRange fullRange(const RecordSeries &series);

// One panel: the quantity's lines over the series' runs (a missing interval breaks them), rain as bars per
// interval with the running total, wind speed with the direction as points. Every panel has the same margins,
// so that the time axes of stacked panels line up; only a labelled panel writes the times under its axis.
class PanelChart : public QChart
{
    Q_OBJECT
public:
    PanelChart(const RecordSeries &series, Quantity quantity, bool timeLabels);

    Quantity quantity() const { return m_quantity; }
    bool timeLabels() const { return m_timeLabels; }
    TimeRange timeRange() const { return m_range; }
    void setTimeRange(TimeRange range);
    // The time under a horizontal position of the chart, as the axis reads it.
    qint64 timeAt(qreal x) const;
    // The horizontal position of a time, inverse of timeAt.
    qreal positionOf(qint64 ms) const;
    // A vertical line across the plot at the record the read-out names; none when empty.
    void setCursorTime(std::optional<qint64> ms);
    std::optional<qint64> cursorTime() const { return m_cursorTime; }

    // Lines up the plot areas of stacked panels: each chart lays out its own axes, then gets margins that
    // bring every plot area to the same left and right edge (the widest axes decide).
    static void alignPlotAreas(const QList<PanelChart *> &charts);

    // Room the time labels take under the bottom panel.
    static constexpr int LabelsHeight = 26;

private:
    // A value axis and the readings it spans: its range follows the records in the time range.
    struct ValueAxisFit
    {
        QValueAxis *axis;
        QList<double> values; // empty for the compass of the wind direction
        bool fromZero;
    };

    void relabel();
    void fitValueTicks();
    void placeCursor();

    Quantity m_quantity;
    bool m_timeLabels;
    TimeRange m_range;
    QCategoryAxis *m_time = nullptr;
    QList<MarksItem *> m_marks; // children of the chart
    QList<ValueAxisFit> m_valueAxes;
    QList<qint64> m_times;
    QGraphicsLineItem *m_cursor = nullptr;
    std::optional<qint64> m_cursorTime;
};
