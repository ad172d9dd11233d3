// SPDX-License-Identifier: GPL-3.0-or-later
#include "panelchart.h"

#include <QCategoryAxis>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kLoneIntervalMs = 60 * 1000;
constexpr int kPixelsPerTimeLabel = 110;
constexpr int kPixelsPerValueLabel = 24;
// Above every series of the panel.
constexpr qreal kCursorZ = 100;

QColor gridColor()
{
    return QColor(0xDD, 0xDD, 0xDD);
}

QColor labelColor()
{
    return QColor(0x30, 0x30, 0x30);
}

// The width of a bar for a record that starts its run: the sampling interval, or a minute when the series
// has no interval.
qint64 leadingInterval(const RecordSeries &s)
{
    return s.stepMs > 0 ? s.stepMs : kLoneIntervalMs;
}

// The range of values[first, last), from zero when asked, never empty.
std::pair<double, double> valueSpan(const QList<double> &values, qsizetype first, qsizetype last,
                                    bool fromZero)
{
    double lo = 0, hi = 1;
    if (first < last) {
        const auto [mn, mx] = std::minmax_element(values.cbegin() + first, values.cbegin() + last);
        lo = *mn;
        hi = *mx;
    }
    if (fromZero)
        lo = std::min(lo, 0.0);
    if (hi - lo < 1e-9) {
        lo -= 1;
        hi += 1;
    }
    return {lo, hi};
}

// A round step (1, 2, 2.5 or 5 times a power of ten; whole quarters of the compass for degrees) that covers
// lo..hi with at most maxTicks ticks, the ends on multiples of it.
void fitTicks(QValueAxis *axis, double lo, double hi, bool degrees, int maxTicks)
{
    static const double mantissas[] = {1, 2, 2.5, 5};
    static const double compass[] = {45, 90, 180, 360};
    const double wanted = (hi - lo) / std::max(1, maxTicks - 1);
    double step = 0, min = lo, max = hi;
    int ticks = 2;
    for (int attempt = 0; attempt < 60; ++attempt) {
        if (degrees) {
            step = compass[std::min(attempt, 3)];
        } else {
            const double magnitude = std::pow(10.0, std::floor(std::log10(wanted)) + attempt / 4);
            step = mantissas[attempt % 4] * magnitude;
            if (step < wanted)
                continue;
        }
        min = std::floor(lo / step + 1e-9) * step;
        max = std::ceil(hi / step - 1e-9) * step;
        ticks = int(std::lround((max - min) / step)) + 1;
        if (ticks <= maxTicks || (degrees && attempt >= 3))
            break;
    }
    axis->setRange(min, max);
    axis->setTickCount(std::max(2, ticks));
}

QValueAxis *valueAxis(const QColor &color)
{
    auto *axis = new QValueAxis;
    axis->setLabelFormat(QStringLiteral("%.4g"));
    axis->setGridLineColor(gridColor());
    axis->setLabelsColor(color);
    axis->setLinePen(QPen(gridColor(), 1));
    QFont font = axis->labelsFont();
    font.setPointSizeF(8);
    axis->setLabelsFont(font);
    return axis;
}

QPen linePen(const QColor &color)
{
    QPen pen(color);
    pen.setWidthF(2);
    return pen;
}

} // namespace

// Bars of a quantity per interval, or one point per record, drawn as filled rectangles over the plot area.
// Series of Qt Charts would draw bars as one polygon whose thousands of spikes make every scan line slow, and
// points one marker at a time; where bars are narrower than two pixels, each pixel column shows the highest
// bar that falls in it.
class MarksItem : public QGraphicsItem
{
public:
    enum class Style
    {
        Bars,
        Points,
    };

    MarksItem(const RecordSeries &s, Channel c, Style style, QValueAxis *axis, PanelChart *chart)
        : QGraphicsItem(chart), m_chart(chart), m_axis(axis), m_style(style), m_ends(s.times),
          m_values(s.channel(c)), m_color(channelColor(c))
    {
        // Each bar stands over the interval that ends at its record: from the record before, or one sampling
        // interval for the first record of a run.
        m_starts.resize(m_ends.size());
        for (const auto &[first, last] : s.runs)
            for (int i = first; i < last; ++i)
                m_starts[i] = i == first ? m_ends[i] - leadingInterval(s) : m_ends[i - 1];
        // Above the grid, below the lines of the panel's other series.
        setZValue(kMarksZ);
    }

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
        auto yOf = [&](double v) {
            return area.bottom() - (std::clamp(v, lo, hi) - lo) / (hi - lo) * area.height();
        };
        const double base = yOf(0);
        painter->save();
        painter->setClipRect(area);
        painter->setRenderHint(QPainter::Antialiasing, false);

        const auto begin = std::lower_bound(m_ends.cbegin(), m_ends.cend(), range.min) - m_ends.cbegin();
        if (m_style == Style::Points) {
            for (qsizetype i = begin; i < m_ends.size() && m_ends[i] <= range.max; ++i)
                painter->fillRect(QRectF(area.left() + double(m_ends[i] - range.min) * xScale - kPoint / 2,
                                         yOf(m_values[i]) - kPoint / 2, kPoint, kPoint),
                                  m_color);
            painter->restore();
            return;
        }
        QList<double> columns; // highest value per pixel column, for bars narrower than two pixels
        for (qsizetype i = begin; i < m_ends.size() && m_starts[i] < range.max; ++i) {
            if (m_values[i] <= 0)
                continue;
            const double x0 = area.left() + double(m_starts[i] - range.min) * xScale;
            const double x1 = area.left() + double(m_ends[i] - range.min) * xScale;
            if (x1 - x0 >= 2) {
                const double gap = x1 - x0 >= 4 ? 1 : 0;
                painter->fillRect(QRectF(x0, yOf(m_values[i]), x1 - x0 - gap, base - yOf(m_values[i])),
                                  m_color);
                continue;
            }
            const qsizetype col = qsizetype(std::floor((x0 + x1) / 2 - area.left()));
            if (col < 0 || col >= qsizetype(area.width()) + 1)
                continue;
            if (columns.isEmpty())
                columns.resize(qsizetype(area.width()) + 1, 0);
            columns[col] = std::max(columns[col], m_values[i]);
        }
        for (qsizetype col = 0; col < columns.size(); ++col)
            if (columns[col] > 0)
                painter->fillRect(QRectF(area.left() + col, yOf(columns[col]), 1, base - yOf(columns[col])),
                                  m_color);
        painter->restore();
    }

private:
    static constexpr qreal kMarksZ = 3.5;
    static constexpr qreal kPoint = 3;

    PanelChart *m_chart;
    QValueAxis *m_axis;
    Style m_style;
    QList<qint64> m_starts, m_ends;
    QList<double> m_values;
    QColor m_color;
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

QString quantityTitle(Quantity q)
{
    switch (q) {
    case Quantity::Temperatura:
        return QStringLiteral("Temperatura [ºC]");
    case Quantity::Humedad:
        return QStringLiteral("Humedad relativa [%]");
    case Quantity::Lluvia:
        return QStringLiteral("Lluvia por intervalo y total [mm]");
    case Quantity::Viento:
        return QStringLiteral("Velocidad del viento [km/h] y direccion [º]");
    case Quantity::Presion:
        return QStringLiteral("Presion atmosferica [kPa]");
    case Quantity::Radiacion:
        return QStringLiteral("Radiacion solar [KW/m2]");
    case Quantity::Evaporacion:
        return QStringLiteral("Evaporacion por intervalo [mm]");
    }
    return {};
}

TimeRange fullRange(const RecordSeries &series)
{
    if (series.isEmpty())
        return {0, kLoneIntervalMs};
    return {series.times.first() - leadingInterval(series), series.times.last()};
}

PanelChart::PanelChart(const RecordSeries &s, Quantity quantity, bool timeLabels)
    : m_quantity(quantity), m_timeLabels(timeLabels)
{
    legend()->hide();
    setBackgroundRoundness(0);
    setBackgroundBrush(Qt::white);
    setMargins(QMargins(0, 0, 0, 0));
    setTitle(quantityTitle(quantity));
    QFont font = titleFont();
    font.setPointSizeF(9);
    font.setBold(true);
    setTitleFont(font);
    setTitleBrush(labelColor());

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

    auto lines = [&](Channel c, QValueAxis *axis) {
        const QList<double> &v = s.channel(c);
        for (const auto &[first, last] : s.runs) {
            auto *line = new QLineSeries;
            QList<QPointF> points;
            points.reserve(last - first);
            for (int i = first; i < last; ++i)
                points.append(QPointF(qreal(s.times[i]), v[i]));
            line->replace(points);
            line->setPen(linePen(channelColor(c)));
            // A record alone between two gaps has no neighbour to join; it shows as a point.
            if (last - first == 1) {
                line->setPointsVisible(true);
                line->setMarkerSize(5);
            }
            addSeries(line);
            line->attachAxis(m_time);
            line->attachAxis(axis);
        }
    };

    auto bars = [&](Channel c, QValueAxis *axis) {
        auto *item = new MarksItem(s, c, MarksItem::Style::Bars, axis, this);
        m_marks.append(item);
    };

    auto fitted = [&](Channel c, bool fromZero) {
        QValueAxis *axis = valueAxis(channelColor(c));
        m_valueAxes.append({axis, s.channel(c), fromZero});
        return axis;
    };
    auto leftAxis = [&](Channel c, bool fromZero) {
        QValueAxis *axis = fitted(c, fromZero);
        addAxis(axis, Qt::AlignLeft);
        return axis;
    };
    auto rightAxis = [&](QValueAxis *axis) {
        addAxis(axis, Qt::AlignRight);
        axis->setGridLineVisible(false);
        return axis;
    };

    switch (quantity) {
    case Quantity::Temperatura:
        lines(Channel::Temperatura, leftAxis(Channel::Temperatura, false));
        break;
    case Quantity::Humedad:
        lines(Channel::Humedad, leftAxis(Channel::Humedad, false));
        break;
    case Quantity::Lluvia: {
        bars(Channel::Lluvia, leftAxis(Channel::Lluvia, true));
        QValueAxis *total = rightAxis(fitted(Channel::LluviaTotal, true));
        lines(Channel::LluviaTotal, total);
        break;
    }
    case Quantity::Viento: {
        lines(Channel::Velocidad, leftAxis(Channel::Velocidad, false));
        auto *degrees = rightAxis(valueAxis(channelColor(Channel::Direccion)));
        m_valueAxes.append({degrees, {}, true});
        degrees->setLabelFormat(QStringLiteral("%.0f"));
        m_marks.append(new MarksItem(s, Channel::Direccion, MarksItem::Style::Points, degrees, this));
        break;
    }
    case Quantity::Presion:
        lines(Channel::Presion, leftAxis(Channel::Presion, false));
        break;
    case Quantity::Radiacion:
        lines(Channel::Radiacion, leftAxis(Channel::Radiacion, true));
        break;
    case Quantity::Evaporacion:
        bars(Channel::Evaporacion, leftAxis(Channel::Evaporacion, true));
        break;
    }

    m_cursor = new QGraphicsLineItem(this);
    m_cursor->setPen(QPen(labelColor(), 1, Qt::DashLine));
    m_cursor->setZValue(kCursorZ);
    m_cursor->hide();

    m_times = s.times;
    setTimeRange(fullRange(s));
    connect(this, &QChart::plotAreaChanged, this, [this] {
        for (MarksItem *marks : m_marks)
            marks->refresh();
        placeCursor();
    });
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
    m_time->setRange(qreal(range.min), qreal(range.max));
    relabel();
    fitValueTicks();
    for (MarksItem *marks : m_marks)
        marks->refresh();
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

// Each value axis spans the records in the time range (all of them when none falls inside), with as many
// ticks as the height holds: labels closer than that would be cut to "...".
void PanelChart::fitValueTicks()
{
    const qreal height = plotArea().height() > 1 ? plotArea().height() : 200;
    const int maxTicks = std::clamp(int(height / kPixelsPerValueLabel) + 1, 2, 6);
    qsizetype first = std::lower_bound(m_times.cbegin(), m_times.cend(), m_range.min) - m_times.cbegin();
    qsizetype last = std::upper_bound(m_times.cbegin(), m_times.cend(), m_range.max) - m_times.cbegin();
    if (first >= last) {
        first = 0;
        last = m_times.size();
    }
    for (const ValueAxisFit &fit : m_valueAxes) {
        if (fit.values.isEmpty()) {
            fitTicks(fit.axis, 0, 360, true, maxTicks);
            continue;
        }
        const auto [lo, hi] = valueSpan(fit.values, first, last, fit.fromZero);
        fitTicks(fit.axis, lo, hi, false, maxTicks);
    }
}

void PanelChart::alignPlotAreas(const QList<PanelChart *> &charts)
{
    qreal left = 0, right = 0;
    QList<QPair<qreal, qreal>> natural;
    for (PanelChart *chart : charts) {
        chart->setMargins(QMargins(0, 0, 0, 0));
        chart->layout()->activate();
        chart->fitValueTicks();
        chart->layout()->activate();
        const QRectF area = chart->plotArea();
        natural.append({area.left(), chart->size().width() - area.right()});
        left = std::max(left, area.left());
        right = std::max(right, chart->size().width() - area.right());
    }
    for (qsizetype i = 0; i < charts.size(); ++i) {
        charts[i]->setMargins(QMargins(int(std::ceil(left - natural[i].first)), 0,
                                       int(std::ceil(right - natural[i].second)), 0));
        charts[i]->layout()->activate();
        charts[i]->relabel();
    }
}

// The ticks follow the range and the width, so that the labels never crowd; their grid lines line up in
// every panel of the same width.
void PanelChart::relabel()
{
    for (const QString &label : m_time->categoriesLabels())
        m_time->remove(label);
    const int width = int(plotArea().width() > 1 ? plotArea().width() : 600);
    const int maxTicks = std::max(2, width / kPixelsPerTimeLabel);
    m_time->setStartValue(qreal(m_range.min));
    for (const TimeTick &tick : timeTicks(m_range.min, m_range.max, maxTicks))
        if (!m_time->categoriesLabels().contains(tick.label))
            m_time->append(tick.label, qreal(tick.ms));
    m_time->setRange(qreal(m_range.min), qreal(m_range.max));
}
