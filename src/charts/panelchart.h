// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/reduction.h"
#include "data/series.h"

#include <QChart>
#include <QColor>

#include <optional>
#include <vector>

class HeaderItem;
class MarksItem;
class QCategoryAxis;
class QGraphicsLineItem;
class QLineSeries;
class QValueAxis;

// The colour each channel is drawn in, the same in the window and in the images.
QColor channelColor(Channel c);
// The colour of the ET0 bars.
QColor et0Color();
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

// What rain and evaporation are summed over for their bars: the sampling interval while its bar is wide
// enough to see, then the day, the week (from Monday) or the month. A day holds the records after its 00:00
// up to the next 00:00, each record standing for the interval that ends at it.
enum class BarPeriod
{
    Interval,
    Day,
    Week,
    Month,
};
// The period of the bars of a time range drawn `width` pixels wide.
BarPeriod barPeriodFor(qint64 stepMs, TimeRange range, double width);
// "por intervalo", "por día", "por semana", "por mes".
QString barPeriodText(BarPeriod period);

// The [start, end) of the bar's period that holds a record at t: start < t <= end.
struct BarSpan
{
    qint64 start = 0;
    qint64 end = 0;
};
BarSpan barSpanOf(qint64 t, BarPeriod period);

// One bar: the sum over [start, end).
struct Bar
{
    qint64 start = 0;
    qint64 end = 0;
    double value = 0;
};

// One day of the temperature band: its minimum and maximum, drawn at midday.
struct BandDay
{
    qint64 ms = 0;
    double low = 0;
    double high = 0;
};

// Past this much time in view the temperature panel draws each day's minimum and maximum as a band.
constexpr qint64 kDailyBandMs = kLongPeriodMs;

// One panel: the quantity's lines over the series' runs (a missing interval breaks them), rain as bars with
// its running total, wind speed with the direction as points, the days' ET0 as bars per day, week or month.
// However many records fall in the time range, each line draws at most two points per pixel column, each
// column's minimum and maximum (the period's reduction), so that no peak is lost. Every panel has the same
// margins, so that the time axes of stacked panels line up; only a labelled panel writes the times under its
// axis.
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

    // The heading over the plot, with the period's total for rain, evaporation and ET0 (the ET0 of the days
    // the range reaches), and the legend's entries beside it (none for a panel of one plain line).
    QString heading() const;
    QStringList legendTexts() const;
    // What the panel draws now: its bars (rain, evaporation, ET0) and their period, the temperature's daily
    // band (empty while the range is shorter than kDailyBandMs) and the wind direction's points.
    BarPeriod barPeriod() const { return m_barPeriod; }
    const QList<Bar> &bars() const { return m_bars; }
    double periodTotal() const { return m_periodTotal; }
    const QList<QList<BandDay>> &band() const { return m_band; }
    const QList<QPointF> &directionPoints() const { return m_directionPoints; }

    // Lines up the plot areas of stacked panels: each chart lays out its own axes, then gets margins that
    // bring every plot area to the same left and right edge (the widest axes decide).
    static void alignPlotAreas(const QList<PanelChart *> &charts);

    // Room the time labels take under the bottom panel.
    static constexpr int LabelsHeight = 26;
    // Room the heading and the legend take over each panel's plot.
    static constexpr int HeaderHeight = 20;

private:
    // A value axis and the span of what it shows in the time range.
    struct AxisFit
    {
        QValueAxis *axis = nullptr;
        Channel channel = Channel::Temperatura;
        bool fromZero = false;
        bool compass = false;  // the wind direction: always the whole circle
        bool fromBars = false; // spans the bars, not the records
        double low = 0;
        double high = 0;
        bool any = false;
    };
    struct Line
    {
        Channel channel;
        QValueAxis *axis;
        QList<QLineSeries *> pool;       // one per unbroken stretch; spares kept empty
        QList<QList<QPointF>> stretches; // what the pool is to show
    };

    QValueAxis *addValueAxis(Channel c, bool fromZero, Qt::Alignment side, bool fromBars = false);
    void addLine(Channel c, QValueAxis *axis);
    void redraw();
    // The stretches of a line for the records [first, last) over the buckets, kept until applied.
    void drawLine(Line &line, qsizetype first, qsizetype last, const std::vector<Bucket> &buckets);
    void emptyLines();
    void applyLines();
    void applyLine(Line &line);
    QList<Bar> barsOf(Channel c, qsizetype first, qsizetype last) const;
    QList<Bar> et0Bars(double *total) const;
    QList<QList<BandDay>> bandOf() const;
    void relabel();
    void fitValueTicks();
    void placeCursor();
    void refreshItems();

    RecordSeries m_series;
    std::vector<char> m_breakBefore; // a missing interval lies before the record
    Quantity m_quantity;
    bool m_timeLabels;
    TimeRange m_range;
    int m_drawnWidth = -1;
    std::pair<TimeRange, int> m_labelled; // the range and width the time labels were made for
    QCategoryAxis *m_time = nullptr;
    QList<AxisFit> m_axes;
    QList<Line> m_lines;
    MarksItem *m_barsItem = nullptr;
    MarksItem *m_pointsItem = nullptr;
    MarksItem *m_bandItem = nullptr;
    HeaderItem *m_header = nullptr;
    BarPeriod m_barPeriod = BarPeriod::Interval;
    QList<Bar> m_bars;
    double m_periodTotal = 0;
    QList<QList<BandDay>> m_band;
    QList<QPointF> m_directionPoints;
    QGraphicsLineItem *m_cursor = nullptr;
    std::optional<qint64> m_cursorTime;
};
