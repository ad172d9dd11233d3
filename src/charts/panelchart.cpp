// SPDX-License-Identifier: GPL-3.0-or-later
#include "panelchart.h"

#include <QCategoryAxis>
#include <QFontMetricsF>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QLineSeries>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QValueAxis>

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr qint64 kSecond = 1000;
constexpr qint64 kHour = 3600 * kSecond;
constexpr qint64 kDay = 24 * kHour;
// 1970-01-05, the first Monday after the epoch, in days.
constexpr qint64 kFirstMonday = 4;
constexpr qint64 kLoneIntervalMs = 60 * kSecond;
constexpr int kPixelsPerTimeLabel = 130;
// Value labels this far apart read easily; closer than the tight distance they touch.
constexpr double kComfortableLabelPixels = 22;
constexpr double kTightLabelPixels = 13;
// A bar narrower than this is summed into the next longer period.
constexpr double kMinBarPixels = 3;
// The room above and below the values, as a share of their span.
constexpr double kMargin = 0.05;
// Above every series of the panel.
constexpr qreal kCursorZ = 100;
constexpr qreal kHeaderZ = 90;
// Between a panel's edges and its axis labels.
constexpr int kSide = 6;
// What the value axes of a panel take of its width, about.
constexpr double kAxesAllowance = 100;

QColor gridColor()
{
    return QColor(0xDD, 0xDD, 0xDD);
}

QColor labelColor()
{
    return QColor(0x30, 0x30, 0x30);
}

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// The width of a bar for a record that starts its run: the sampling interval, or a minute when the series
// has no interval.
qint64 leadingInterval(const RecordSeries &s)
{
    return s.stepMs > 0 ? s.stepMs : kLoneIntervalMs;
}

// The least span a value axis shows, in the quantity's unit, so that a flat series gets a sensible axis and
// one that hardly moves is not magnified into noise.
double minimumSpan(Channel c)
{
    switch (c) {
    case Channel::Temperatura:
        return 2;
    case Channel::Humedad:
        return 10;
    case Channel::Lluvia:
    case Channel::LluviaTotal:
        return 1;
    case Channel::Velocidad:
        return 5;
    case Channel::Direccion:
        return 360;
    case Channel::Presion:
        return 1;
    case Channel::Radiacion:
        return 0.2;
    case Channel::Evaporacion:
        return 0.5;
    }
    return 1;
}

// A value axis: its range, and ticks every `interval` from `anchor`, written with `decimals` digits.
struct AxisScale
{
    double min = 0;
    double max = 1;
    double interval = 1;
    double anchor = 0;
    int decimals = 0;
};

int decimalsOf(double step)
{
    for (int d = 0; d < 6; ++d) {
        const double scaled = step * std::pow(10.0, d);
        if (std::abs(scaled - std::round(scaled)) < 1e-6 * scaled)
            return d;
    }
    return 6;
}

// The axis over the values [low, high]: a small margin on both sides (none below zero for a quantity that
// starts at zero), at least the quantity's least span, and round ticks (1, 2, 2.5 or 5 times a power of ten;
// quarters of the compass for the wind direction) for a plot `height` pixels high: the smallest interval
// whose labels stand comfortably apart, or a shorter one that still fits where that leaves a single tick.
AxisScale axisScale(double low, double high, bool fromZero, bool compass, double minSpan, qreal height)
{
    AxisScale s;
    if (compass) {
        low = 0;
        high = 360;
    } else if (fromZero && low >= 0) {
        low = 0;
        high = std::max(high, minSpan);
    } else if (high - low < minSpan) {
        const double centre = (low + high) / 2;
        low = centre - minSpan / 2;
        high = centre + minSpan / 2;
    }
    const double margin = kMargin * (high - low);
    s.min = !compass && fromZero && low >= 0 ? 0 : low - margin;
    s.max = high + margin;

    std::vector<double> steps;
    if (compass) {
        steps = {90, 180, 360};
    } else {
        const double exponent = std::floor(std::log10(s.max - s.min)) - 3;
        for (int e = 0; e < 6; ++e)
            for (double m : {1.0, 2.0, 2.5, 5.0})
                steps.push_back(m * std::pow(10.0, exponent + e));
    }
    const double pixelsPerUnit = height / (s.max - s.min);
    auto ticksInside = [&](double step) {
        return std::floor(s.max / step + 1e-9) - std::ceil(s.min / step - 1e-9) + 1;
    };
    std::size_t chosen = steps.size() - 1;
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i] * pixelsPerUnit >= kComfortableLabelPixels) {
            chosen = i;
            break;
        }
    while (ticksInside(steps[chosen]) < 2 && chosen > 0 &&
           steps[chosen - 1] * pixelsPerUnit >= kTightLabelPixels)
        --chosen;
    s.interval = steps[chosen];
    s.anchor = std::ceil(s.min / s.interval - 1e-9) * s.interval;
    s.decimals = decimalsOf(s.interval);
    return s;
}

QValueAxis *newValueAxis(const QColor &color)
{
    auto *axis = new QValueAxis;
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setGridLineColor(gridColor());
    axis->setLabelsColor(color);
    axis->setLinePen(QPen(gridColor(), 1));
    QFont font = axis->labelsFont();
    font.setPointSizeF(8);
    axis->setLabelsFont(font);
    return axis;
}

QPen linePen(const QColor &color, qreal width = 2)
{
    QPen pen(color);
    pen.setWidthF(width);
    return pen;
}

QFont headingFont()
{
    QFont font;
    font.setPointSizeF(9);
    font.setBold(true);
    return font;
}

QFont legendFont()
{
    QFont font;
    font.setPointSizeF(8);
    return font;
}

} // namespace

// Bars, points or a band, drawn as filled shapes over the plot area: series of Qt Charts would draw bars as
// one polygon whose thousands of spikes make every scan line slow, and points one marker at a time.
class MarksItem : public QGraphicsItem
{
public:
    enum class Style
    {
        Bars,
        Points,
        Band,
    };

    MarksItem(Style style, const QColor &color, QValueAxis *axis, PanelChart *chart)
        : QGraphicsItem(chart), m_chart(chart), m_axis(axis), m_style(style), m_color(color)
    {
        // Bars and the band above the grid, below the lines of the panel's other series; points above them,
        // so that the wind's speed never hides its direction.
        setZValue(style == Style::Points ? kPointsZ : kMarksZ);
    }

    void setBars(const QList<Bar> &bars) { m_bars = bars; }
    void setPoints(const QList<QPointF> &points) { m_points = points; }
    void setBand(const QList<QList<BandDay>> &band) { m_band = band; }

    QRectF boundingRect() const override { return m_chart->plotArea(); }

    void refresh()
    {
        prepareGeometryChange();
        update();
    }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const QRectF area = m_chart->plotArea();
        const TimeRange range = m_chart->timeRange();
        const double lo = m_axis->min(), hi = m_axis->max();
        if (area.width() <= 0 || range.width() <= 0 || hi <= lo)
            return;
        const double xScale = area.width() / double(range.width());
        auto xOf = [&](qint64 ms) { return area.left() + double(ms - range.min) * xScale; };
        auto yOf = [&](double v) {
            return area.bottom() - (std::clamp(v, lo, hi) - lo) / (hi - lo) * area.height();
        };
        painter->save();
        painter->setClipRect(area);
        switch (m_style) {
        case Style::Bars: {
            painter->setRenderHint(QPainter::Antialiasing, false);
            const double base = yOf(0);
            for (const Bar &bar : m_bars) {
                const double x0 = std::max(xOf(bar.start), area.left() - 1);
                const double x1 = std::min(xOf(bar.end), area.right() + 1);
                if (x1 <= x0)
                    continue;
                const double gap = x1 - x0 >= 4 ? 1 : 0;
                painter->fillRect(
                    QRectF(x0, yOf(bar.value), std::max(1.0, x1 - x0 - gap), base - yOf(bar.value)), m_color);
            }
            break;
        }
        case Style::Points:
            painter->setRenderHint(QPainter::Antialiasing, false);
            for (const QPointF &p : m_points)
                painter->fillRect(
                    QRectF(xOf(qint64(p.x())) - kPoint / 2, yOf(p.y()) - kPoint / 2, kPoint, kPoint),
                    m_color);
            break;
        case Style::Band: {
            QColor fill = m_color;
            fill.setAlpha(90);
            painter->setPen(QPen(m_color, 1));
            painter->setBrush(fill);
            for (const QList<BandDay> &run : m_band) {
                if (run.size() == 1) {
                    const double x = xOf(run[0].ms);
                    painter->fillRect(QRectF(x - 1, yOf(run[0].high), 2, yOf(run[0].low) - yOf(run[0].high)),
                                      m_color);
                    continue;
                }
                QPolygonF polygon;
                polygon.reserve(2 * run.size());
                for (const BandDay &d : run)
                    polygon.append(QPointF(xOf(d.ms), yOf(d.high)));
                for (qsizetype i = run.size() - 1; i >= 0; --i)
                    polygon.append(QPointF(xOf(run[i].ms), yOf(run[i].low)));
                painter->drawPolygon(polygon);
            }
            break;
        }
        }
        painter->restore();
    }

private:
    static constexpr qreal kMarksZ = 3.5;
    static constexpr qreal kPointsZ = 4.5;
    static constexpr qreal kPoint = 3;

    PanelChart *m_chart;
    QValueAxis *m_axis;
    Style m_style;
    QColor m_color;
    QList<Bar> m_bars;
    QList<QPointF> m_points;
    QList<QList<BandDay>> m_band;
};

// The line over the plot: the heading at the plot's left edge, the legend's entries ending at its right edge.
class HeaderItem : public QGraphicsItem
{
public:
    enum class Swatch
    {
        Bar,
        Line,
        Points,
        Band,
    };
    struct Entry
    {
        Swatch swatch;
        QColor color;
        QString text;
    };

    explicit HeaderItem(PanelChart *chart) : QGraphicsItem(chart), m_chart(chart) { setZValue(kHeaderZ); }

    void setContent(const QString &heading, const QList<Entry> &entries)
    {
        m_heading = heading;
        m_entries = entries;
        update();
    }

    QRectF boundingRect() const override
    {
        return QRectF(0, 0, m_chart->size().width(), PanelChart::HeaderHeight);
    }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const QRectF area = m_chart->plotArea();
        const qreal middle = PanelChart::HeaderHeight / 2.0 + 1;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);

        // The legend from the right edge leftwards, then the heading in what room is left.
        const QFont small = legendFont();
        const QFontMetricsF metrics(small);
        painter->setFont(small);
        qreal right = area.right();
        for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
            const Entry &e = m_entries[i];
            const qreal textWidth = metrics.horizontalAdvance(e.text);
            const qreal left = right - textWidth;
            painter->setPen(labelColor());
            painter->drawText(QRectF(left, 0, textWidth + 1, PanelChart::HeaderHeight),
                              Qt::AlignLeft | Qt::AlignVCenter, e.text);
            const QRectF swatch(left - kSwatch - 4, middle - 4, kSwatch, 8);
            drawSwatch(painter, e, swatch);
            right = swatch.left() - 12;
        }
        painter->setFont(headingFont());
        painter->setPen(labelColor());
        const QFontMetricsF headingMetrics(headingFont());
        const qreal room = right - area.left();
        painter->drawText(QRectF(area.left(), 0, std::max<qreal>(0, room), PanelChart::HeaderHeight),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          headingMetrics.elidedText(m_heading, Qt::ElideRight, std::max<qreal>(0, room)));
        painter->restore();
    }

private:
    static constexpr qreal kSwatch = 16;

    static void drawSwatch(QPainter *painter, const Entry &e, const QRectF &r)
    {
        switch (e.swatch) {
        case Swatch::Bar:
            painter->fillRect(r.adjusted(3, 0, -3, 0), e.color);
            break;
        case Swatch::Line:
            painter->setPen(linePen(e.color));
            painter->drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
            break;
        case Swatch::Points:
            for (qreal x : {r.left() + 2, r.center().x(), r.right() - 2})
                painter->fillRect(QRectF(x - 1.5, r.center().y() - 1.5, 3, 3), e.color);
            break;
        case Swatch::Band: {
            QColor fill = e.color;
            fill.setAlpha(90);
            painter->setPen(QPen(e.color, 1));
            painter->setBrush(fill);
            painter->drawRect(r);
            break;
        }
        }
    }

    PanelChart *m_chart;
    QString m_heading;
    QList<Entry> m_entries;
};

QColor channelColor(Channel c)
{
    switch (c) {
    case Channel::Temperatura:
        return QColor(0xD0, 0x20, 0x20);
    case Channel::Humedad:
        return QColor(0x20, 0x50, 0xD0);
    case Channel::Lluvia:
        return QColor(0x40, 0xA0, 0xF0);
    case Channel::LluviaTotal:
        return QColor(0x10, 0x20, 0x70);
    case Channel::Velocidad:
        return QColor(0x10, 0x90, 0x30);
    case Channel::Direccion:
        return QColor(0xF0, 0x80, 0x00);
    case Channel::Presion:
        return QColor(0x80, 0x20, 0xA0);
    case Channel::Radiacion:
        return QColor(0xC0, 0xA0, 0x00);
    case Channel::Evaporacion:
        return QColor(0x00, 0x90, 0x90);
    }
    return Qt::black;
}

QColor et0Color()
{
    return QColor(0x50, 0x80, 0x10);
}

QString quantityTitle(Quantity q)
{
    switch (q) {
    case Quantity::Temperatura:
        return QStringLiteral("Temperatura [°C]");
    case Quantity::Humedad:
        return QStringLiteral("Humedad relativa [%]");
    case Quantity::Lluvia:
        return QStringLiteral("Lluvia [mm]");
    case Quantity::Viento:
        return QStringLiteral("Viento");
    case Quantity::Presion:
        return QStringLiteral("Presión atmosférica [kPa]");
    case Quantity::Radiacion:
        return QStringLiteral("Radiación solar [kW/m²]");
    case Quantity::Evaporacion:
        return QStringLiteral("Evaporación [mm]");
    case Quantity::Et0:
        return QStringLiteral("Evapotranspiración de referencia ET0 [mm]");
    }
    return {};
}

TimeRange fullRange(const RecordSeries &series)
{
    if (series.isEmpty())
        return {0, kLoneIntervalMs};
    return {series.times.first() - leadingInterval(series), series.times.last()};
}

BarPeriod barPeriodFor(qint64 stepMs, TimeRange range, double width)
{
    if (range.width() <= 0 || width <= 0)
        return BarPeriod::Interval;
    const double pixelsPerMs = width / double(range.width());
    if (stepMs <= 0 || double(stepMs) * pixelsPerMs >= kMinBarPixels)
        return BarPeriod::Interval;
    if (double(kDay) * pixelsPerMs >= kMinBarPixels)
        return BarPeriod::Day;
    if (double(7 * kDay) * pixelsPerMs >= kMinBarPixels)
        return BarPeriod::Week;
    return BarPeriod::Month;
}

QString barPeriodText(BarPeriod period)
{
    switch (period) {
    case BarPeriod::Interval:
        return QStringLiteral("por intervalo");
    case BarPeriod::Day:
        return QStringLiteral("por día");
    case BarPeriod::Week:
        return QStringLiteral("por semana");
    case BarPeriod::Month:
        return QStringLiteral("por mes");
    }
    return {};
}

BarSpan barSpanOf(qint64 t, BarPeriod period)
{
    // The record at 00:00 closes the day before.
    const qint64 day = floorDiv(t - 1, kDay);
    switch (period) {
    case BarPeriod::Interval:
    case BarPeriod::Day:
        return {day * kDay, (day + 1) * kDay};
    case BarPeriod::Week: {
        const qint64 monday = floorDiv(day - kFirstMonday, 7) * 7 + kFirstMonday;
        return {monday * kDay, (monday + 7) * kDay};
    }
    case BarPeriod::Month: {
        const QDate date = QDateTime::fromMSecsSinceEpoch(day * kDay, Qt::UTC).date();
        const QDateTime first(QDate(date.year(), date.month(), 1), QTime(0, 0), Qt::UTC);
        return {first.toMSecsSinceEpoch(), first.addMonths(1).toMSecsSinceEpoch()};
    }
    }
    return {};
}

PanelChart::PanelChart(const RecordSeries &s, Quantity quantity, bool timeLabels)
    : m_series(s), m_quantity(quantity), m_timeLabels(timeLabels)
{
    legend()->hide();
    setBackgroundRoundness(0);
    setBackgroundBrush(Qt::white);
    // The room around the plot is the header's and the axes' only, so that short panels keep their plot.
    layout()->setContentsMargins(0, 0, 0, 0);
    setMargins(QMargins(kSide, HeaderHeight, kSide, 0));

    m_breakBefore.assign(std::size_t(s.size()), 0);
    for (std::size_t r = 1; r < s.runs.size(); ++r)
        m_breakBefore[std::size_t(s.runs[r].first)] = 1;

    m_time = new QCategoryAxis;
    m_time->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_time->setLabelsVisible(timeLabels);
    m_time->setGridLineColor(gridColor());
    m_time->setLinePen(QPen(gridColor(), 1));
    m_time->setLabelsColor(labelColor());
    QFont timeFont = m_time->labelsFont();
    timeFont.setPointSizeF(8);
    m_time->setLabelsFont(timeFont);
    addAxis(m_time, Qt::AlignBottom);

    switch (quantity) {
    case Quantity::Temperatura: {
        QValueAxis *axis = addValueAxis(Channel::Temperatura, false, Qt::AlignLeft);
        m_bandItem = new MarksItem(MarksItem::Style::Band, channelColor(Channel::Temperatura), axis, this);
        addLine(Channel::Temperatura, axis);
        break;
    }
    case Quantity::Humedad:
        addLine(Channel::Humedad, addValueAxis(Channel::Humedad, false, Qt::AlignLeft));
        break;
    case Quantity::Lluvia:
        m_barsItem = new MarksItem(MarksItem::Style::Bars, channelColor(Channel::Lluvia),
                                   addValueAxis(Channel::Lluvia, true, Qt::AlignLeft, true), this);
        addLine(Channel::LluviaTotal, addValueAxis(Channel::LluviaTotal, true, Qt::AlignRight));
        break;
    case Quantity::Viento:
        addLine(Channel::Velocidad, addValueAxis(Channel::Velocidad, false, Qt::AlignLeft));
        m_pointsItem = new MarksItem(MarksItem::Style::Points, channelColor(Channel::Direccion),
                                     addValueAxis(Channel::Direccion, false, Qt::AlignRight), this);
        break;
    case Quantity::Presion:
        addLine(Channel::Presion, addValueAxis(Channel::Presion, false, Qt::AlignLeft));
        break;
    case Quantity::Radiacion:
        addLine(Channel::Radiacion, addValueAxis(Channel::Radiacion, true, Qt::AlignLeft));
        break;
    case Quantity::Evaporacion:
        m_barsItem = new MarksItem(MarksItem::Style::Bars, channelColor(Channel::Evaporacion),
                                   addValueAxis(Channel::Evaporacion, true, Qt::AlignLeft, true), this);
        break;
    case Quantity::Et0: {
        // In millimetres as the evaporation is, in a colour of its own.
        QValueAxis *axis = addValueAxis(Channel::Evaporacion, true, Qt::AlignLeft, true);
        axis->setLabelsColor(et0Color());
        m_barsItem = new MarksItem(MarksItem::Style::Bars, et0Color(), axis, this);
        break;
    }
    }

    m_header = new HeaderItem(this);
    m_cursor = new QGraphicsLineItem(this);
    m_cursor->setPen(QPen(labelColor(), 1, Qt::DashLine));
    m_cursor->setZValue(kCursorZ);
    m_cursor->hide();

    setTimeRange(fullRange(s));
    connect(this, &QChart::plotAreaChanged, this, [this] {
        // A new width changes how many points and which bars the lines and bars draw.
        if (int(plotArea().width()) != m_drawnWidth) {
            redraw();
            applyLines();
        }
        refreshItems();
    });
}

QValueAxis *PanelChart::addValueAxis(Channel c, bool fromZero, Qt::Alignment side, bool fromBars)
{
    QValueAxis *axis = newValueAxis(channelColor(c));
    addAxis(axis, side);
    if (side == Qt::AlignRight)
        axis->setGridLineVisible(false);
    AxisFit fit;
    fit.axis = axis;
    fit.channel = c;
    fit.fromZero = fromZero;
    fit.compass = c == Channel::Direccion;
    fit.fromBars = fromBars;
    m_axes.append(fit);
    return axis;
}

void PanelChart::addLine(Channel c, QValueAxis *axis)
{
    m_lines.append({c, axis, {}, {}});
}

void PanelChart::setCursorTime(std::optional<qint64> ms)
{
    m_cursorTime = ms;
    placeCursor();
}

void PanelChart::placeCursor()
{
    const QRectF area = plotArea();
    if (!m_cursorTime || *m_cursorTime < m_range.min || *m_cursorTime > m_range.max) {
        m_cursor->hide();
        return;
    }
    const qreal x = positionOf(*m_cursorTime);
    m_cursor->setLine(x, area.top(), x, area.bottom());
    m_cursor->show();
}

qreal PanelChart::positionOf(qint64 ms) const
{
    const QRectF area = plotArea();
    if (m_range.width() <= 0)
        return area.left();
    return area.left() + double(ms - m_range.min) / double(m_range.width()) * area.width();
}

void PanelChart::setTimeRange(TimeRange range)
{
    m_range = range;
    redraw();
    // Every change of an axis gives every line a new outline, which costs in proportion to its points: the
    // lines are emptied while the axes change and take their new points once, at the end.
    emptyLines();
    m_time->setRange(qreal(range.min), qreal(range.max));
    relabel();
    fitValueTicks();
    applyLines();
    refreshItems();
}

void PanelChart::refreshItems()
{
    for (MarksItem *marks : {m_barsItem, m_pointsItem, m_bandItem})
        if (marks)
            marks->refresh();
    m_header->update();
    placeCursor();
}

qint64 PanelChart::timeAt(qreal x) const
{
    const QRectF area = plotArea();
    if (area.width() <= 0)
        return m_range.min;
    const double fraction = (x - area.left()) / area.width();
    return m_range.min + qint64(std::llround(fraction * double(m_range.width())));
}

// What the panel draws for the records in the time range at the plot's width: the lines reduced to each
// pixel column's minimum and maximum, the bars, band and points, and the spans the value axes must show.
void PanelChart::redraw()
{
    const double width = plotArea().width() > 1 ? plotArea().width() : 600;
    m_drawnWidth = int(plotArea().width());
    const QList<qint64> &t = m_series.times;
    const qsizetype first = std::lower_bound(t.cbegin(), t.cend(), m_range.min) - t.cbegin();
    const qsizetype last = std::upper_bound(t.cbegin(), t.cend(), m_range.max) - t.cbegin();

    // One bucket per pixel column: the records' times in whole seconds, as the period's reduction takes them.
    std::vector<qint64> seconds(std::size_t(last - first));
    for (qsizetype i = first; i < last; ++i)
        seconds[std::size_t(i - first)] = floorDiv(t[i], kSecond);
    const qint64 from = -floorDiv(-m_range.min, kSecond);
    const qint64 to = std::max(from, floorDiv(m_range.max, kSecond));
    const std::vector<Bucket> buckets = periodBuckets(seconds, std::max(2, 2 * int(width)), from, to);

    const bool band = m_bandItem && m_range.width() > kDailyBandMs;
    for (Line &line : m_lines)
        drawLine(line, first, last, band ? std::vector<Bucket>{} : buckets);
    if (m_bandItem) {
        m_band = band ? bandOf() : QList<QList<BandDay>>{};
        m_bandItem->setBand(m_band);
    }
    const Channel barChannel = m_quantity == Quantity::Lluvia ? Channel::Lluvia : Channel::Evaporacion;
    if (m_barsItem) {
        // From the panel's width, not the plot's: the axis labels that the bars' heights decide must not
        // change which bars are drawn.
        const double panelWidth = size().width() > kAxesAllowance ? size().width() - kAxesAllowance : width;
        if (m_quantity == Quantity::Et0) {
            // A day is the shortest period of a daily figure.
            m_barPeriod = std::max(BarPeriod::Day, barPeriodFor(kDay, m_range, panelWidth));
            m_bars = et0Bars(&m_periodTotal);
        } else {
            m_barPeriod = barPeriodFor(m_series.stepMs, m_range, panelWidth);
            m_bars = barsOf(barChannel, first, last);
            const QList<double> &v = m_series.channel(barChannel);
            m_periodTotal = std::accumulate(v.cbegin() + first, v.cbegin() + last, 0.0);
        }
        m_barsItem->setBars(m_bars);
    }
    if (m_pointsItem) {
        const QList<double> &v = m_series.channel(Channel::Direccion);
        m_directionPoints.clear();
        for (const Bucket &b : buckets) {
            const qsizetype i = first + b.first, j = first + b.last - 1;
            if (b.size() == 1) {
                m_directionPoints.append(QPointF(qreal(t[i]), v[i]));
                continue;
            }
            const auto [mn, mx] = std::minmax_element(v.cbegin() + i, v.cbegin() + j + 1);
            m_directionPoints.append(QPointF(qreal(t[i]), *mn));
            m_directionPoints.append(QPointF(qreal(t[j]), *mx));
        }
        m_pointsItem->setPoints(m_directionPoints);
    }

    // Each axis spans what it shows in the range: the records there (all of them when none falls inside), or
    // the bars.
    for (AxisFit &fit : m_axes) {
        fit.any = !m_series.isEmpty();
        if (fit.compass || !fit.any)
            continue;
        if (fit.fromBars) {
            fit.low = fit.high = 0;
            for (const Bar &bar : m_bars)
                fit.high = std::max(fit.high, bar.value);
            continue;
        }
        const QList<double> &v = m_series.channel(fit.channel);
        const bool inView = first < last;
        const auto [mn, mx] =
            std::minmax_element(v.cbegin() + (inView ? first : 0), inView ? v.cbegin() + last : v.cend());
        fit.low = *mn;
        fit.high = *mx;
    }

    QList<HeaderItem::Entry> entries;
    switch (m_quantity) {
    case Quantity::Temperatura:
        if (band)
            entries.append({HeaderItem::Swatch::Band, channelColor(Channel::Temperatura),
                            QStringLiteral("mínima y máxima diarias")});
        break;
    case Quantity::Lluvia:
        entries.append({HeaderItem::Swatch::Bar, channelColor(Channel::Lluvia), barPeriodText(m_barPeriod)});
        entries.append(
            {HeaderItem::Swatch::Line, channelColor(Channel::LluviaTotal), QStringLiteral("acumulada")});
        break;
    case Quantity::Viento:
        entries.append(
            {HeaderItem::Swatch::Line, channelColor(Channel::Velocidad), QStringLiteral("velocidad [km/h]")});
        entries.append(
            {HeaderItem::Swatch::Points, channelColor(Channel::Direccion), QStringLiteral("dirección [°]")});
        break;
    case Quantity::Evaporacion:
        entries.append(
            {HeaderItem::Swatch::Bar, channelColor(Channel::Evaporacion), barPeriodText(m_barPeriod)});
        break;
    case Quantity::Et0:
        entries.append({HeaderItem::Swatch::Bar, et0Color(), barPeriodText(m_barPeriod)});
        break;
    case Quantity::Humedad:
    case Quantity::Presion:
    case Quantity::Radiacion:
        break;
    }
    m_header->setContent(heading(), entries);
}

void PanelChart::drawLine(Line &line, qsizetype first, qsizetype last, const std::vector<Bucket> &buckets)
{
    const QList<qint64> &t = m_series.times;
    const QList<double> &v = m_series.channel(line.channel);
    const qsizetype n = t.size();
    QList<QList<QPointF>> stretches;
    QList<QPointF> current;
    auto point = [&](qsizetype i, double value) { current.append(QPointF(qreal(t[i]), value)); };
    auto breakHere = [&] {
        if (!current.isEmpty())
            stretches.append(std::move(current));
        current = {};
    };
    const bool drawn = !buckets.empty() || (first == last && first > 0 && first < n);
    // The records just outside the range, when no gap parts them from those inside, take the lines to the
    // edges of the plot.
    if (drawn && first > 0 && first < n && !m_breakBefore[std::size_t(first)])
        point(first - 1, v[first - 1]);
    for (const Bucket &b : buckets) {
        const qsizetype i = first + b.first, j = first + b.last - 1;
        if (m_breakBefore[std::size_t(i)])
            breakHere();
        if (b.size() == 1) {
            point(i, v[i]);
            continue;
        }
        const auto [mn, mx] = std::minmax_element(v.cbegin() + i, v.cbegin() + j + 1);
        point(i, *mn);
        point(j, *mx);
    }
    if (drawn && last > 0 && last < n && !m_breakBefore[std::size_t(last)])
        point(last, v[last]);
    breakHere();
    line.stretches = std::move(stretches);
}

void PanelChart::emptyLines()
{
    for (Line &line : m_lines)
        for (QLineSeries *series : line.pool)
            if (series->count() > 0)
                series->clear();
}

void PanelChart::applyLines()
{
    for (Line &line : m_lines)
        applyLine(line);
}

void PanelChart::applyLine(Line &line)
{
    const QList<QList<QPointF>> &stretches = line.stretches;
    // A line of more points than the plot has pixel columns is an envelope of minima and maxima: drawn one
    // pixel wide, it shows the same and costs a fraction of a wide line to draw.
    qsizetype points = 0;
    for (const QList<QPointF> &s : stretches)
        points += s.size();
    const QPen pen = linePen(channelColor(line.channel), points > plotArea().width() ? 1 : 2);
    for (qsizetype k = 0; k < stretches.size(); ++k) {
        if (k == line.pool.size()) {
            auto *series = new QLineSeries;
            series->setMarkerSize(5);
            addSeries(series);
            series->attachAxis(m_time);
            series->attachAxis(line.axis);
            line.pool.append(series);
        }
        QLineSeries *series = line.pool[k];
        if (series->pen() != pen)
            series->setPen(pen);
        // A record alone between two gaps has no neighbour to join; it shows as a point.
        const bool lone = stretches[k].size() == 1;
        if (series->pointsVisible() != lone)
            series->setPointsVisible(lone);
        series->replace(stretches[k]);
    }
    for (qsizetype k = stretches.size(); k < line.pool.size(); ++k)
        if (line.pool[k]->count() > 0)
            line.pool[k]->clear();
}

QList<Bar> PanelChart::barsOf(Channel c, qsizetype first, qsizetype last) const
{
    const QList<qint64> &t = m_series.times;
    const QList<double> &v = m_series.channel(c);
    const qsizetype n = t.size();
    QList<Bar> out;
    if (m_barPeriod == BarPeriod::Interval) {
        // Each bar stands over the interval that ends at its record: from the record before, or one sampling
        // interval for the first record of a run. The record after the range still shows its bar's start.
        for (qsizetype i = first; i < std::min(n, last + 1); ++i) {
            const qint64 start =
                i == 0 || m_breakBefore[std::size_t(i)] ? t[i] - leadingInterval(m_series) : t[i - 1];
            if (v[i] > 0 && start < m_range.max)
                out.append({start, t[i], v[i]});
        }
        return out;
    }
    // Whole periods, the ones the range cuts at its ends included.
    const BarSpan head = barSpanOf(m_range.min, m_barPeriod);
    const BarSpan tail = barSpanOf(m_range.max, m_barPeriod);
    qsizetype i = std::upper_bound(t.cbegin(), t.cend(), head.start) - t.cbegin();
    const qsizetype end = std::upper_bound(t.cbegin(), t.cend(), tail.end) - t.cbegin();
    while (i < end) {
        const BarSpan span = barSpanOf(t[i], m_barPeriod);
        double sum = 0;
        for (; i < end && t[i] <= span.end; ++i)
            sum += v[i];
        if (sum > 0)
            out.append({span.start, span.end, sum});
    }
    return out;
}

// The days' ET0 summed over whole periods, the ones the range cuts at its ends included.
QList<Bar> PanelChart::et0Bars(double *total) const
{
    const BarSpan head = barSpanOf(m_range.min, m_barPeriod);
    const BarSpan tail = barSpanOf(m_range.max, m_barPeriod);
    QList<Bar> out;
    *total = 0;
    for (const DailyValue &day : m_series.et0) {
        if (day.dayMs + kDay > m_range.min && day.dayMs < m_range.max)
            *total += day.value;
        if (day.dayMs < head.start || day.dayMs >= tail.end)
            continue;
        // The day's last moment, its 00:00 record, decides its period as it does a record's.
        const BarSpan span = barSpanOf(day.dayMs + kDay, m_barPeriod);
        if (!out.isEmpty() && out.last().start == span.start)
            out.last().value += day.value;
        else
            out.append({span.start, span.end, day.value});
    }
    return out;
}

QList<QList<BandDay>> PanelChart::bandOf() const
{
    const QList<qint64> &t = m_series.times;
    const QList<double> &v = m_series.channel(Channel::Temperatura);
    const BarSpan head = barSpanOf(m_range.min, BarPeriod::Day);
    const BarSpan tail = barSpanOf(m_range.max, BarPeriod::Day);
    qsizetype i = std::upper_bound(t.cbegin(), t.cend(), head.start) - t.cbegin();
    const qsizetype end = std::upper_bound(t.cbegin(), t.cend(), tail.end) - t.cbegin();
    QList<QList<BandDay>> out;
    qint64 previous = 0;
    while (i < end) {
        const BarSpan day = barSpanOf(t[i], BarPeriod::Day);
        BandDay d{day.start + 12 * kHour, v[i], v[i]};
        for (; i < end && t[i] <= day.end; ++i) {
            d.low = std::min(d.low, v[i]);
            d.high = std::max(d.high, v[i]);
        }
        // A day without records breaks the band.
        if (out.isEmpty() || day.start != previous + kDay)
            out.append(QList<BandDay>{});
        out.last().append(d);
        previous = day.start;
    }
    return out;
}

QString PanelChart::heading() const
{
    const QString title = quantityTitle(m_quantity);
    if (m_quantity == Quantity::Lluvia)
        return QStringLiteral("%1 (total del periodo: %2 mm)")
            .arg(title, QString::number(m_periodTotal, 'f', 1));
    if (m_quantity == Quantity::Evaporacion || m_quantity == Quantity::Et0)
        return QStringLiteral("%1 (total del periodo: %2 mm)")
            .arg(title, QString::number(m_periodTotal, 'f', 2));
    return title;
}

QStringList PanelChart::legendTexts() const
{
    QStringList out;
    switch (m_quantity) {
    case Quantity::Temperatura:
        if (!m_band.isEmpty())
            out << QStringLiteral("mínima y máxima diarias");
        break;
    case Quantity::Lluvia:
        out << barPeriodText(m_barPeriod) << QStringLiteral("acumulada");
        break;
    case Quantity::Viento:
        out << QStringLiteral("velocidad [km/h]") << QStringLiteral("dirección [°]");
        break;
    case Quantity::Evaporacion:
    case Quantity::Et0:
        out << barPeriodText(m_barPeriod);
        break;
    case Quantity::Humedad:
    case Quantity::Presion:
    case Quantity::Radiacion:
        break;
    }
    return out;
}

// Each value axis spans what it shows with a small margin, with as many round ticks as the height holds:
// labels closer than that would be cut to "...".
void PanelChart::fitValueTicks()
{
    // Before the first layout, or squeezed by labels it cannot hold, the plot's height is the panel's less
    // the header and the time labels.
    const qreal height =
        plotArea().height() > 8
            ? plotArea().height()
            : std::max<qreal>(8, size().height() - HeaderHeight - (m_timeLabels ? LabelsHeight : 12));
    for (const AxisFit &fit : m_axes) {
        const double low = fit.any ? fit.low : 0;
        const double high = fit.any ? fit.high : 0;
        const AxisScale s = axisScale(low, high, fit.fromZero, fit.compass, minimumSpan(fit.channel), height);
        // A wide range with the old short interval, or a short interval over the old wide range, would make
        // labels by the thousand for a moment: the interval grows before the range and shrinks after it.
        if (s.interval > fit.axis->tickInterval())
            fit.axis->setTickInterval(s.interval);
        fit.axis->setRange(s.min, s.max);
        fit.axis->setTickInterval(s.interval);
        fit.axis->setTickAnchor(s.anchor);
        fit.axis->setLabelFormat(QStringLiteral("%.%1f").arg(s.decimals));
    }
}

void PanelChart::alignPlotAreas(const QList<PanelChart *> &charts)
{
    // Each plot's own edges are where its axes put them less the margin added to line it up; a layout
    // costs every line a new outline, so only a chart whose margins change is laid out again.
    qreal left = 0, right = 0;
    QList<QPair<qreal, qreal>> natural;
    for (PanelChart *chart : charts) {
        chart->fitValueTicks();
        chart->layout()->activate();
        const QRectF area = chart->plotArea();
        const QMargins added = chart->margins() - QMargins(kSide, HeaderHeight, kSide, 0);
        natural.append({area.left() - added.left(), chart->size().width() - area.right() - added.right()});
        left = std::max(left, natural.last().first);
        right = std::max(right, natural.last().second);
    }
    for (qsizetype i = 0; i < charts.size(); ++i) {
        const QMargins margins(kSide + int(std::ceil(left - natural[i].first)), HeaderHeight,
                               kSide + int(std::ceil(right - natural[i].second)), 0);
        if (margins != charts[i]->margins()) {
            charts[i]->setMargins(margins);
            charts[i]->layout()->activate();
        }
        charts[i]->relabel();
    }
}

// The ticks follow the range and the width, so that the labels never crowd; their grid lines line up in
// every panel of the same width.
void PanelChart::relabel()
{
    const int width = int(plotArea().width() > 1 ? plotArea().width() : 600);
    if (m_labelled == std::pair(m_range, width))
        return;
    m_labelled = {m_range, width};
    for (const QString &label : m_time->categoriesLabels())
        m_time->remove(label);
    const int maxTicks = std::max(2, width / kPixelsPerTimeLabel);
    m_time->setStartValue(qreal(m_range.min));
    for (const TimeTick &tick : timeTicks(m_range.min, m_range.max, maxTicks))
        if (!m_time->categoriesLabels().contains(tick.label))
            m_time->append(tick.label, qreal(tick.ms));
    m_time->setRange(qreal(m_range.min), qreal(m_range.max));
}
