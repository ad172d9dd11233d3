// SPDX-License-Identifier: GPL-3.0-or-later
#include "charts/chartimage.h"

#include "axischeck.h"
#include "chartfixture.h"

#include <QCategoryAxis>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QTest>

#include <map>

namespace {

bool near(QRgb pixel, const QColor &color, int tolerance)
{
    return qAbs(qRed(pixel) - color.red()) <= tolerance && qAbs(qGreen(pixel) - color.green()) <= tolerance &&
           qAbs(qBlue(pixel) - color.blue()) <= tolerance;
}

int countNear(const QImage &image, const QRect &rect, const QColor &color, int tolerance = 10)
{
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            n += near(line[x], color, tolerance);
    }
    return n;
}

// Where a panel draws its series, inside its slice: the axis labels, written in the same colours, lie
// outside.
QRect inside(const QRectF &plotArea)
{
    return plotArea.toAlignedRect().adjusted(2, 2, -2, -2);
}

QList<Channel> channelsOf(Quantity q)
{
    switch (q) {
    case Quantity::Temperatura:
        return {Channel::Temperatura};
    case Quantity::Humedad:
        return {Channel::Humedad};
    case Quantity::Lluvia:
        return {Channel::Lluvia, Channel::LluviaTotal};
    case Quantity::Viento:
        return {Channel::Velocidad, Channel::Direccion};
    case Quantity::Presion:
        return {Channel::Presion};
    case Quantity::Radiacion:
        return {Channel::Radiacion};
    case Quantity::Evaporacion:
        return {Channel::Evaporacion};
    }
    return {};
}

const QList<Quantity> kAll{Quantity::Temperatura, Quantity::Humedad,   Quantity::Lluvia,     Quantity::Viento,
                           Quantity::Presion,     Quantity::Radiacion, Quantity::Evaporacion};

constexpr qint64 kDay = 24 * 3600 * 1000;
// The record of a year that carries a lone peak: 19 July 2016 12:50.
constexpr int kPeakRecord = 200 * 144 + 77;

// The panels laid out in a scene as the image lays them out, to look at what each one shows.
struct Stack
{
    QGraphicsScene scene;
    QList<PanelChart *> charts;

    Stack(const RecordSeries &s, const QList<Quantity> &quantities, QSize size,
          std::optional<TimeRange> range = std::nullopt)
        : charts(stackPanels(scene, s, quantities, QRect(QPoint(0, 0), size), range))
    {}
    PanelChart *of(Quantity q) const
    {
        for (PanelChart *c : charts)
            if (c->quantity() == q)
                return c;
        return nullptr;
    }
};

// A year every 10 minutes from 1 Jan 2016 (52,704 records), as the archive hands it over; `peak` puts one
// record's bytes at `position` (the high byte first) in the middle of it.
QByteArray yearRecords(int position = -1, int raw = 0)
{
    QByteArray stored = chartfixture::storedRecords(366 * 144, 10, QDate(2016, 1, 1));
    if (position >= 0) {
        char *record = stored.data() + qsizetype(kPeakRecord) * 32;
        record[position] = char(raw >> 8);
        record[position + 1] = char(raw);
    }
    return stored;
}

RecordSeries yearSeries()
{
    static const RecordSeries year = storedRecordsSeries(yearRecords(), 2080010);
    return year;
}

// Ten years of hourly records from 1 Jan 2010.
RecordSeries tenYears()
{
    static const RecordSeries ten =
        storedRecordsSeries(chartfixture::storedRecords(3653 * 24, 60, QDate(2010, 1, 1)), 2080010);
    return ten;
}

double sumOf(const QList<double> &v)
{
    return std::accumulate(v.cbegin(), v.cend(), 0.0);
}

} // namespace

Q_DECLARE_METATYPE(QList<Quantity>)
Q_DECLARE_METATYPE(BarPeriod)

// The image the window saves and the command line writes: the requested size, every requested panel with its
// own plotted colours, and blank where the records have a gap.
class TestChartImage : public QObject
{
    Q_OBJECT

private slots:
    void pngHasTheRequestedSize_data();
    void pngHasTheRequestedSize();
    void everyPanelShowsItsColours_data();
    void everyPanelShowsItsColours();
    void noRecordsPlotNothing();
    void gapIsLeftBlank();
    void rangeShowsOnlyItsRecords();
    void panelsShareTheHeight();
    void valueAxesSpanTheirData_data();
    void valueAxesSpanTheirData();
    void flatValuesGetASensibleSpan();
    void headingsAndLegends();
    void theTimeAxisCarriesTheYear_data();
    void theTimeAxisCarriesTheYear();
    void theTitleLineNamesTheStationAndThePeriod();
    void windDirectionIsPointsNeverALine();
    void barsFollowThePeriod_data();
    void barsFollowThePeriod();
    void aDayHoldsTheRecordsUpToItsEnd_data();
    void aDayHoldsTheRecordsUpToItsEnd();
    void aYearDrawsAtMostTwoPointsPerColumn();
    void aLonePeakInAYearStaysVisible_data();
    void aLonePeakInAYearStaysVisible();
    void theEt0PanelOfALongPeriod_data();
    void theEt0PanelOfALongPeriod();
};

void TestChartImage::pngHasTheRequestedSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<Quantity>>("quantities");
    QTest::newRow("default size, all") << QSize(1600, 1000) << kAll;
    QTest::newRow("small, two") << QSize(640, 400) << QList<Quantity>{Quantity::Lluvia, Quantity::Viento};
    QTest::newRow("odd, one") << QSize(333, 211) << QList<Quantity>{Quantity::Presion};
    QTest::newRow("tall") << QSize(500, 2400) << kAll;
}

void TestChartImage::pngHasTheRequestedSize()
{
    QFETCH(QSize, size);
    QFETCH(QList<Quantity>, quantities);
    const RecordSeries s = chartfixture::daySeries(288, 5, 2080010);
    const QByteArray png = renderPanelsPng(s, quantities, size);
    QVERIFY(png.startsWith("\x89PNG"));
    const QImage image = QImage::fromData(png, "PNG");
    QCOMPARE(image.size(), size);
    // Something besides the background was drawn.
    QVERIFY(countNear(image, image.rect(), Qt::white, 0) < size.width() * size.height() * 98 / 100);
}

void TestChartImage::everyPanelShowsItsColours_data()
{
    QTest::addColumn<QList<Quantity>>("quantities");
    QTest::addColumn<float>("nserie");
    QTest::newRow("all, evaporation model") << kAll << 2080010.0f;
    QTest::newRow("ordinary model") << QList<Quantity>{kAll.begin(), kAll.end() - 1} << 2070001.0f;
    QTest::newRow("reordered") << QList<Quantity>{Quantity::Viento, Quantity::Temperatura} << 0.0f;
}

void TestChartImage::everyPanelShowsItsColours()
{
    QFETCH(QList<Quantity>, quantities);
    QFETCH(float, nserie);
    const QSize size(1600, 1000);
    QList<QRectF> areas;
    const QImage image = renderPanels(chartfixture::daySeries(288, 5, nserie), quantities, size, {}, &areas);
    QCOMPARE(image.size(), size);
    const QList<QRect> rects = panelRects(size, int(quantities.size()));
    QCOMPARE(areas.size(), quantities.size());
    for (qsizetype i = 0; i < quantities.size(); ++i) {
        QVERIFY(rects[i].contains(areas[i].toRect()));
        // The panels line up on one time axis.
        QVERIFY(qAbs(areas[i].left() - areas[0].left()) <= 1);
        QVERIFY(qAbs(areas[i].right() - areas[0].right()) <= 1);
        QVERIFY(areas[i].width() > size.width() * 0.8);
        QVERIFY(areas[i].height() > rects[i].height() * 0.5);
        const QRect area = inside(areas[i]);
        for (Channel c : channelsOf(quantities[i]))
            QVERIFY2(countNear(image, area, channelColor(c)) > 100,
                     qPrintable(quantityName(quantities[i]) + QStringLiteral(" channel ") +
                                QString::number(int(c))));
        // The temperature's red is drawn in its own panel only.
        if (quantities[i] != Quantity::Temperatura)
            QCOMPARE(countNear(image, area, channelColor(Channel::Temperatura)), 0);
    }
}

void TestChartImage::noRecordsPlotNothing()
{
    const QSize size(800, 700);
    QList<QRectF> areas;
    const QImage image = renderPanels(buildSeries({}), kAll, size, {}, &areas);
    QCOMPARE(image.size(), size);
    QCOMPARE(areas.size(), kAll.size());
    for (qsizetype i = 0; i < kAll.size(); ++i)
        for (Channel c : channelsOf(kAll[i]))
            QCOMPARE(countNear(image, inside(areas[i]), channelColor(c)), 0);
}

void TestChartImage::gapIsLeftBlank()
{
    // A day every 5 minutes with records 100 to 147 missing: four hours without a line.
    const RecordSeries s = chartfixture::daySeries(288, 5, 0, 100, 48);
    QCOMPARE(s.runs.size(), std::size_t(2));
    const QSize size(1600, 400);
    QList<QRectF> areas;
    const QImage image = renderPanels(s, {Quantity::Temperatura}, size, {}, &areas);
    const QRect area = inside(areas.front());
    const TimeRange range = fullRange(s);
    auto column = [&](qint64 ms) {
        return area.left() + int(double(ms - range.min) / double(range.width()) * area.width());
    };
    const int gapFrom = column(s.times[s.runs[0].second - 1]) + 3;
    const int gapTo = column(s.times[s.runs[1].first]) - 3;
    QVERIFY(gapTo - gapFrom > 100);
    const QColor red = channelColor(Channel::Temperatura);
    QCOMPARE(countNear(image, QRect(QPoint(gapFrom, area.top()), QPoint(gapTo, area.bottom())), red), 0);
    QVERIFY(countNear(image, QRect(QPoint(area.left(), area.top()), QPoint(gapFrom - 6, area.bottom())),
                      red) > 100);
    QVERIFY(countNear(image, QRect(QPoint(gapTo + 6, area.top()), QPoint(area.right(), area.bottom())), red) >
            100);
}

void TestChartImage::rangeShowsOnlyItsRecords()
{
    // The first half of the day at the full width: the line spans the whole plot, and the half that is out of
    // range is not drawn over the margins.
    const RecordSeries s = chartfixture::daySeries(288, 5);
    const TimeRange full = fullRange(s);
    const QSize size(1000, 300);
    QList<QRectF> areas;
    const QImage image = renderPanels(s, {Quantity::Temperatura}, size,
                                      TimeRange{full.min, full.min + full.width() / 2}, &areas);
    const QRect area = inside(areas.front());
    const QColor red = channelColor(Channel::Temperatura);
    const int tenth = area.width() / 10;
    QVERIFY(countNear(image, QRect(area.left(), area.top(), tenth, area.height()), red) > 20);
    QVERIFY(countNear(image, QRect(area.right() - tenth, area.top(), tenth, area.height()), red) > 20);
    QCOMPARE(countNear(image,
                       QRect(area.right() + 4, area.top(), size.width() - area.right() - 8, area.height()),
                       red),
             0);
}

void TestChartImage::panelsShareTheHeight()
{
    const QList<QRect> rects = panelRects(QSize(1600, 1000), 4);
    QCOMPARE(rects.size(), 4);
    QCOMPARE(rects.front().top(), 0);
    QCOMPARE(rects.back().bottom(), 999);
    for (qsizetype i = 1; i < rects.size(); ++i)
        QCOMPARE(rects[i].top(), rects[i - 1].bottom() + 1);
    QCOMPARE(rects[0].height(), rects[1].height());
    // The last one carries the time labels.
    QVERIFY(rects.back().height() >= rects[0].height() + PanelChart::LabelsHeight - 4);
    QVERIFY(panelRects(QSize(1600, 1000), 0).isEmpty());
}

Q_DECLARE_METATYPE(std::optional<TimeRange>)

void TestChartImage::valueAxesSpanTheirData_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<std::optional<TimeRange>>("range");
    const RecordSeries day = chartfixture::downloadLike();
    QTest::newRow("download, default size") << "download" << QSize(1600, 1000) << std::optional<TimeRange>();
    QTest::newRow("download, short panels") << "download" << QSize(800, 560) << std::optional<TimeRange>();
    QTest::newRow("download, very short panels")
        << "download" << QSize(800, 420) << std::optional<TimeRange>();
    QTest::newRow("download, tall panels") << "download" << QSize(900, 2400) << std::optional<TimeRange>();
    QTest::newRow("two hours of the download")
        << "download" << QSize(1600, 1000)
        << std::optional<TimeRange>(TimeRange{day.times[0], day.times[24]});
    QTest::newRow("a year") << "year" << QSize(1600, 1000) << std::optional<TimeRange>();
    QTest::newRow("a week of the year")
        << "year" << QSize(1200, 700)
        << std::optional<TimeRange>(TimeRange{yearSeries().times[10000], yearSeries().times[11008]});
}

void TestChartImage::valueAxesSpanTheirData()
{
    QFETCH(QString, series);
    QFETCH(QSize, size);
    QFETCH(std::optional<TimeRange>, range);
    const RecordSeries s = series == QStringLiteral("year") ? yearSeries() : chartfixture::downloadLike();
    const Stack stack(s, availableQuantities(s), size, range);
    QCOMPARE(stack.charts.size(), availableQuantities(s).size());
    for (PanelChart *chart : stack.charts) {
        const QString fault = chartfixture::axisFault(chart, s);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
    if (series == QStringLiteral("download") && !range) {
        // The download's own figures: pressure near its 99.8 to 102.5 kPa, temperature near 5.5 to 22.5.
        auto *pressure = qobject_cast<QValueAxis *>(stack.of(Quantity::Presion)->axes(Qt::Vertical).first());
        QVERIFY(pressure->min() > 99 && pressure->max() < 103.5);
        auto *temperature =
            qobject_cast<QValueAxis *>(stack.of(Quantity::Temperatura)->axes(Qt::Vertical).first());
        QVERIFY(temperature->min() > 4 && temperature->max() < 24);
    }
}

void TestChartImage::flatValuesGetASensibleSpan()
{
    // Nothing moves: no rain at all, no sun, no wind, a steady pressure, saturated air, 0 degrees.
    RecordSeries s = chartfixture::daySeries(288, 5, 2080010);
    for (Channel c : {Channel::Lluvia, Channel::LluviaTotal, Channel::Radiacion, Channel::Evaporacion,
                      Channel::Velocidad, Channel::Temperatura})
        s = chartfixture::flat(s, c, 0);
    s = chartfixture::flat(s, Channel::Presion, 101.3);
    s = chartfixture::flat(s, Channel::Humedad, 100);
    for (const QSize size : {QSize(1600, 1000), QSize(640, 400)}) {
        const Stack stack(s, availableQuantities(s), size);
        for (PanelChart *chart : stack.charts) {
            const QString fault = chartfixture::axisFault(chart, s);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        auto *pressure = qobject_cast<QValueAxis *>(stack.of(Quantity::Presion)->axes(Qt::Vertical).first());
        QVERIFY(pressure->min() < 101.3 && pressure->max() > 101.3 && pressure->max() - pressure->min() <= 2);
        auto *rain = qobject_cast<QValueAxis *>(stack.of(Quantity::Lluvia)->axes(Qt::Vertical).first());
        QCOMPARE(rain->min(), 0.0);
        QVERIFY(rain->max() >= 1 && rain->max() <= 1.1);
    }
}

void TestChartImage::headingsAndLegends()
{
    const RecordSeries day = chartfixture::daySeries(288, 5, 2080010);
    const Stack stack(day, kAll, QSize(1600, 1000));
    const QString rain = QString::number(sumOf(day.channel(Channel::Lluvia)), 'f', 1);
    const QString evaporation = QString::number(sumOf(day.channel(Channel::Evaporacion)), 'f', 2);
    const QMap<Quantity, QPair<QString, QStringList>> expected{
        {Quantity::Temperatura, {QStringLiteral("Temperatura [°C]"), {}}},
        {Quantity::Humedad, {QStringLiteral("Humedad relativa [%]"), {}}},
        {Quantity::Lluvia,
         {QStringLiteral("Lluvia [mm] (total del periodo: %1 mm)").arg(rain),
          {"por intervalo", "acumulada"}}},
        {Quantity::Viento, {QStringLiteral("Viento"), {"velocidad [km/h]", QStringLiteral("dirección [°]")}}},
        {Quantity::Presion, {QStringLiteral("Presión atmosférica [kPa]"), {}}},
        {Quantity::Radiacion, {QStringLiteral("Radiación solar [kW/m²]"), {}}},
        {Quantity::Evaporacion,
         {QStringLiteral("Evaporación [mm] (total del periodo: %1 mm)").arg(evaporation), {"por intervalo"}}},
    };
    for (PanelChart *chart : stack.charts) {
        QCOMPARE(chart->heading(), expected[chart->quantity()].first);
        QCOMPARE(chart->legendTexts(), expected[chart->quantity()].second);
        // The degree sign, never the ordinal indicator.
        QVERIFY(!chart->heading().contains(QChar(0xBA)));
        for (const QString &text : chart->legendTexts())
            QVERIFY(!text.contains(QChar(0xBA)));
    }

    // A year: the daily band, the rain per day.
    const Stack year(yearSeries(), kAll, QSize(1600, 1000));
    QCOMPARE(year.of(Quantity::Temperatura)->legendTexts(),
             QStringList{QStringLiteral("mínima y máxima diarias")});
    QCOMPARE(year.of(Quantity::Lluvia)->legendTexts(), (QStringList{QStringLiteral("por día"), "acumulada"}));
}

void TestChartImage::theTimeAxisCarriesTheYear_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("a day") << "day"
                           << R"(^\d\d/\d\d/2016 \d\d:\d\d$)";
    QTest::newRow("four weeks") << "month"
                                << R"(^\d\d/\d\d/2016$)";
    QTest::newRow("a year") << "year"
                            << R"(^\d\d/2016$)";
    // From 2010 to the first hour of 2020.
    QTest::newRow("ten years") << "ten"
                               << R"(^20[12]\d$)";
}

void TestChartImage::theTimeAxisCarriesTheYear()
{
    QFETCH(QString, series);
    QFETCH(QString, pattern);
    const RecordSeries s = series == QStringLiteral("day") ? chartfixture::daySeries(288, 5)
                           : series == QStringLiteral("month")
                               ? chartfixture::daySeries(int(kImageRecords), 5)
                           : series == QStringLiteral("year") ? yearSeries()
                                                              : tenYears();
    const Stack stack(s, {Quantity::Temperatura, Quantity::Humedad}, QSize(1600, 600));
    auto *time = qobject_cast<QCategoryAxis *>(stack.charts.last()->axes(Qt::Horizontal).first());
    QVERIFY(time);
    const QStringList labels = time->categoriesLabels();
    QVERIFY2(labels.size() >= 3, qPrintable(labels.join(u' ')));
    for (const QString &label : labels)
        QVERIFY2(QRegularExpression(pattern).match(label).hasMatch(), qPrintable(label));
    QVERIFY(stack.charts.last()->timeLabels());
    QVERIFY(!stack.charts.first()->timeLabels());
}

void TestChartImage::theTitleLineNamesTheStationAndThePeriod()
{
    const RecordSeries s = chartfixture::daySeries(288, 5);
    const QSize size(1000, 600);
    QList<QRectF> plain, titled;
    const QImage without = renderPanels(s, {Quantity::Temperatura}, size, {}, &plain);
    const QImage with = renderPanels(s, {Quantity::Temperatura}, size, {}, &titled,
                                     stationHeading(QStringLiteral("02080057"), QStringLiteral("Norte")));
    const QImage other = renderPanels(s, {Quantity::Temperatura}, size, {}, nullptr,
                                      stationHeading(QStringLiteral("02080058"), QStringLiteral("Sur")));
    // The panels move down to make room for the line, which is written in dark text.
    QVERIFY(titled.first().top() >= kImageTitleHeight);
    QVERIFY(plain.first().top() < titled.first().top());
    const QRect line(0, 0, size.width(), kImageTitleHeight);
    QVERIFY(countNear(with, line, QColor(0x20, 0x20, 0x20), 60) > 100);
    QVERIFY(with.copy(line) != other.copy(line));
    QVERIFY(with.copy(line) != without.copy(line));
}

void TestChartImage::windDirectionIsPointsNeverALine()
{
    // The direction turns through the whole circle again and again: 0 to 380 degrees every 17 records.
    const RecordSeries s = chartfixture::daySeries(288, 5);
    const QSize size(1600, 400);
    QList<QRectF> areas;
    const QImage image = renderPanels(s, {Quantity::Viento}, size, {}, &areas);
    const QRect area = inside(areas.first());
    const QColor orange = channelColor(Channel::Direccion);
    QVERIFY(countNear(image, area, orange) > 300);
    int most = 0;
    for (int x = area.left(); x <= area.right(); ++x)
        most = std::max(most, countNear(image, QRect(x, area.top(), 1, area.height()), orange));
    // A square point is 3 pixels high; a line from 360 to 0 would fill a whole column.
    QVERIFY2(most <= 8, qPrintable(QString::number(most)));

    const Stack stack(s, {Quantity::Viento}, size);
    for (QAbstractSeries *series : stack.charts.first()->series())
        QCOMPARE(qobject_cast<QLineSeries *>(series)->pen().color(), channelColor(Channel::Velocidad));
    QCOMPARE(stack.charts.first()->directionPoints().size(), s.size());
}

void TestChartImage::barsFollowThePeriod_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<int>("width");
    QTest::addColumn<BarPeriod>("period");
    QTest::newRow("a day: per interval") << "day" << 1600 << BarPeriod::Interval;
    QTest::newRow("four weeks: per day") << "month" << 1600 << BarPeriod::Day;
    QTest::newRow("a year: per day") << "year" << 1600 << BarPeriod::Day;
    QTest::newRow("a year, narrow: per week") << "year" << 800 << BarPeriod::Week;
    QTest::newRow("ten years: per month") << "ten" << 1600 << BarPeriod::Month;
}

void TestChartImage::barsFollowThePeriod()
{
    QFETCH(QString, series);
    QFETCH(int, width);
    QFETCH(BarPeriod, period);
    const RecordSeries s = series == QStringLiteral("day") ? chartfixture::daySeries(288, 5, 2080010)
                           : series == QStringLiteral("month")
                               ? chartfixture::daySeries(int(kImageRecords), 5, 2080010)
                           : series == QStringLiteral("year") ? yearSeries()
                                                              : tenYears();
    const Stack stack(s, {Quantity::Lluvia, Quantity::Evaporacion}, QSize(width, 600));
    for (PanelChart *chart : stack.charts) {
        const Channel c = chart->quantity() == Quantity::Lluvia ? Channel::Lluvia : Channel::Evaporacion;
        QCOMPARE(chart->barPeriod(), period);
        QCOMPARE(chart->legendTexts().first(), barPeriodText(period));
        const QList<Bar> &bars = chart->bars();
        QVERIFY(!bars.isEmpty());
        double total = 0;
        for (qsizetype i = 0; i < bars.size(); ++i) {
            const Bar &bar = bars[i];
            QVERIFY(bar.start < bar.end && bar.value > 0);
            if (i > 0)
                QVERIFY(bar.start >= bars[i - 1].end);
            total += bar.value;
            if (period == BarPeriod::Interval)
                continue;
            // Whole days from midnight, weeks from Monday, months from the first.
            const QDateTime start = QDateTime::fromMSecsSinceEpoch(bar.start, Qt::UTC);
            QCOMPARE(start.time(), QTime(0, 0));
            const QDateTime end = QDateTime::fromMSecsSinceEpoch(bar.end, Qt::UTC);
            if (period == BarPeriod::Day)
                QCOMPARE(end, start.addDays(1));
            if (period == BarPeriod::Week) {
                QCOMPARE(start.date().dayOfWeek(), 1);
                QCOMPARE(end, start.addDays(7));
            }
            if (period == BarPeriod::Month) {
                QCOMPARE(start.date().day(), 1);
                QCOMPARE(end, start.addMonths(1));
            }
            // The bar is the sum of the records after its start, up to its end.
            double sum = 0;
            for (qsizetype r = 0; r < s.size(); ++r)
                if (s.times[r] > bar.start && s.times[r] <= bar.end)
                    sum += s.channel(c)[r];
            QVERIFY(qAbs(sum - bar.value) < 1e-6);
        }
        // Together the bars hold the period's total, which the heading gives.
        QVERIFY(qAbs(total - sumOf(s.channel(c))) < 1e-6);
        QVERIFY2(chart->heading().contains(
                     QString::number(sumOf(s.channel(c)), 'f', c == Channel::Lluvia ? 1 : 2)),
                 qPrintable(chart->heading()));
    }
}

void TestChartImage::aDayHoldsTheRecordsUpToItsEnd_data()
{
    QTest::addColumn<QDateTime>("record");
    QTest::addColumn<BarPeriod>("period");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    auto at = [](int y, int m, int d, int h, int min) {
        return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
    };
    QTest::newRow("midnight closes the day before")
        << at(2016, 9, 2, 0, 0) << BarPeriod::Day << at(2016, 9, 1, 0, 0) << at(2016, 9, 2, 0, 0);
    QTest::newRow("just after midnight")
        << at(2016, 9, 2, 0, 10) << BarPeriod::Day << at(2016, 9, 2, 0, 0) << at(2016, 9, 3, 0, 0);
    QTest::newRow("Monday midnight closes the week before")
        << at(2016, 9, 12, 0, 0) << BarPeriod::Week << at(2016, 9, 5, 0, 0) << at(2016, 9, 12, 0, 0);
    QTest::newRow("a Sunday") << at(2016, 9, 18, 23, 50) << BarPeriod::Week << at(2016, 9, 12, 0, 0)
                              << at(2016, 9, 19, 0, 0);
    QTest::newRow("the first's midnight closes the month before")
        << at(2017, 1, 1, 0, 0) << BarPeriod::Month << at(2016, 12, 1, 0, 0) << at(2017, 1, 1, 0, 0);
    QTest::newRow("February of a leap year")
        << at(2016, 2, 29, 12, 0) << BarPeriod::Month << at(2016, 2, 1, 0, 0) << at(2016, 3, 1, 0, 0);
}

void TestChartImage::aDayHoldsTheRecordsUpToItsEnd()
{
    QFETCH(QDateTime, record);
    QFETCH(BarPeriod, period);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    const BarSpan span = barSpanOf(record.toMSecsSinceEpoch(), period);
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(span.start, Qt::UTC), start);
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(span.end, Qt::UTC), end);
}

void TestChartImage::aYearDrawsAtMostTwoPointsPerColumn()
{
    const RecordSeries s = yearSeries();
    QCOMPARE(s.size(), 366 * 144);
    Stack stack(s, kAll, QSize(1600, 1000));
    auto linePoints = [](PanelChart *chart) {
        qsizetype n = 0;
        for (QAbstractSeries *series : chart->series())
            n += qobject_cast<QLineSeries *>(series)->count();
        return n;
    };
    for (PanelChart *chart : stack.charts) {
        const qsizetype most = 2 * qsizetype(chart->plotArea().width()) + 2;
        QVERIFY2(linePoints(chart) <= most, qPrintable(quantityName(chart->quantity())));
        QVERIFY(chart->directionPoints().size() <= most);
    }
    QVERIFY(linePoints(stack.of(Quantity::Humedad)) > stack.of(Quantity::Humedad)->plotArea().width());
    QVERIFY(stack.of(Quantity::Viento)->directionPoints().size() >
            stack.of(Quantity::Viento)->plotArea().width());

    // The temperature: one band of 366 days, each day's own minimum and maximum, and no line.
    PanelChart *temperature = stack.of(Quantity::Temperatura);
    QCOMPARE(linePoints(temperature), 0);
    QCOMPARE(temperature->band().size(), 1);
    const QList<BandDay> &days = temperature->band().first();
    // 31 Dec 2015 is the day that the record of 1 Jan 00:00 closes.
    QCOMPARE(days.size(), 367);
    std::map<qint64, std::pair<double, double>> expected;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const qint64 day = (s.times[i] - 1) / kDay * kDay;
        const double t = s.channel(Channel::Temperatura)[i];
        auto [it, fresh] = expected.try_emplace(day, t, t);
        it->second = {std::min(it->second.first, t), std::max(it->second.second, t)};
    }
    QCOMPARE(expected.size(), std::size_t(367));
    for (const BandDay &d : days) {
        const auto it = expected.find(d.ms - 12 * 3600 * 1000);
        QVERIFY(it != expected.end());
        QCOMPARE(d.low, it->second.first);
        QCOMPARE(d.high, it->second.second);
    }

    // Thirty days in view: the lines again, still at most two points a column.
    const TimeRange month{s.times[20000], s.times[20000] + 30 * kDay};
    for (PanelChart *chart : stack.charts)
        chart->setTimeRange(month);
    PanelChart::alignPlotAreas(stack.charts);
    QVERIFY(temperature->band().isEmpty());
    QVERIFY(linePoints(temperature) > temperature->plotArea().width());
    QVERIFY(linePoints(temperature) <= 2 * qsizetype(temperature->plotArea().width()) + 2);
    QCOMPARE(temperature->legendTexts(), QStringList{});
}

void TestChartImage::aLonePeakInAYearStaysVisible_data()
{
    QTest::addColumn<int>("quantity");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("position"); // of the reading in the record
    QTest::addColumn<int>("raw");
    QTest::newRow("a gust of 150 km/h") << int(Quantity::Viento) << int(Channel::Velocidad) << 13 << 875;
    QTest::newRow("50 degrees") << int(Quantity::Temperatura) << int(Channel::Temperatura) << 10 << 875;
    QTest::newRow("110 kPa") << int(Quantity::Presion) << int(Channel::Presion) << 17 << 25;
    QTest::newRow("1.4 kW/m²") << int(Quantity::Radiacion) << int(Channel::Radiacion) << 15 << 526;
}

void TestChartImage::aLonePeakInAYearStaysVisible()
{
    QFETCH(int, quantity);
    QFETCH(int, channel);
    QFETCH(int, position);
    QFETCH(int, raw);
    const RecordSeries s = storedRecordsSeries(yearRecords(position, raw), 2080010);
    const QSize size(1600, 1000);
    QList<QRectF> areas;
    const QImage image = renderPanels(s, kAll, size, {}, &areas);
    const QRect area = inside(areas[kAll.indexOf(Quantity(quantity))]);
    const TimeRange range = fullRange(s);
    const int peak = areas[kAll.indexOf(Quantity(quantity))].left() +
                     int(double(s.times[kPeakRecord] - range.min) / double(range.width()) *
                         areas[kAll.indexOf(Quantity(quantity))].width());
    const QColor color = channelColor(Channel(channel));
    // The topmost pixel of the quantity's colour in a few columns.
    auto top = [&](int from, int to) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (countNear(image, QRect(from, y, to - from + 1, 1), color, 40) > 0)
                return y;
        return area.bottom() + 1;
    };
    const int atPeak = top(peak - 2, peak + 2);
    const int elsewhere = std::min(top(area.left(), peak - 40), top(peak + 40, area.right()));
    // Near the top, where the axis spans the peak with a small margin (the wind direction's points may cover
    // the very tip), and well above the rest.
    QVERIFY2(
        atPeak < area.top() + area.height() / 6,
        qPrintable(QStringLiteral("peak at %1 in %2..%3").arg(atPeak).arg(area.top()).arg(area.bottom())));
    QVERIFY2(elsewhere > atPeak + area.height() / 6, qPrintable(QString::number(elsewhere)));
}

void TestChartImage::theEt0PanelOfALongPeriod_data()
{
    QTest::addColumn<int>("days"); // of records every 10 minutes from 1 Jan, or hourly over ten years
    QTest::addColumn<bool>("withEt0");
    QTest::addColumn<bool>("panel");
    QTest::addColumn<BarPeriod>("period"); // of the bars over the whole period, 1600 pixels wide
    QTest::newRow("a year") << 366 << true << true << BarPeriod::Day;
    QTest::newRow("ten years") << 3653 << true << true << BarPeriod::Month;
    QTest::newRow("61 days") << 61 << true << true << BarPeriod::Day;
    QTest::newRow("59 days") << 59 << true << false << BarPeriod::Day;
    QTest::newRow("a year without ET0") << 366 << false << false << BarPeriod::Day;
}

void TestChartImage::theEt0PanelOfALongPeriod()
{
    QFETCH(int, days);
    QFETCH(bool, withEt0);
    QFETCH(bool, panel);
    QFETCH(BarPeriod, period);
    const QDate start = days == 3653 ? QDate(2010, 1, 1) : QDate(2016, 1, 1);
    RecordSeries s = days == 366 ? yearSeries()
                     : days == 3653
                         ? tenYears()
                         : storedRecordsSeries(chartfixture::storedRecords(days * 144, 10, start), 2080010);
    double total = 0;
    auto dayMs = [](QDate d) { return QDateTime(d, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch(); };
    // The days of the records.
    const int recordDays = int((s.times.last() - dayMs(start)) / kDay) + 1;
    if (withEt0) {
        for (int d = 0; d < recordDays; ++d) {
            const double v = 1.5 + (d % 9) * 0.25;
            s.et0.append({dayMs(start.addDays(d)), v});
            total += v;
        }
        // A day long after the records is not theirs.
        s.et0.append({dayMs(start.addDays(recordDays + 40)), 100});
    }
    const QList<Quantity> quantities = availableQuantities(s);
    QCOMPARE(quantities.contains(Quantity::Et0), panel);
    if (!panel)
        return;
    // Beside the evaporation, the last panel.
    QCOMPARE(quantities.last(), Quantity::Et0);
    QCOMPARE(quantities[quantities.size() - 2], s.evaporation ? Quantity::Evaporacion : Quantity::Radiacion);

    const Stack stack(s, quantities, QSize(1600, 1000));
    const PanelChart *chart = stack.of(Quantity::Et0);
    QVERIFY(chart);
    QCOMPARE(chart->barPeriod(), period);
    QVERIFY(qAbs(chart->periodTotal() - total) < 1e-6);
    QVERIFY2(chart->heading().contains(QStringLiteral("ET0")), qPrintable(chart->heading()));
    QVERIFY2(chart->heading().contains(QStringLiteral("total del periodo: %1 mm").arg(total, 0, 'f', 2)),
             qPrintable(chart->heading()));
    QCOMPARE(chart->legendTexts(), QStringList{barPeriodText(period)});
    double barred = 0;
    for (const Bar &bar : chart->bars()) {
        barred += bar.value;
        QVERIFY(bar.end > bar.start);
    }
    QVERIFY(qAbs(barred - total) < 1e-6);
    const double highest =
        std::max_element(chart->bars().cbegin(), chart->bars().cend(), [](const Bar &a, const Bar &b) {
            return a.value < b.value;
        })->value;
    const auto *axis = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).first());
    QVERIFY(axis);
    QCOMPARE(axis->min(), 0.0);
    QVERIFY(axis->max() >= highest);

    // Zoomed in to ten days in the middle: their ET0, a bar a day.
    const qint64 from = dayMs(start.addDays(days / 2));
    PanelChart *zoomed = stack.of(Quantity::Et0);
    zoomed->setTimeRange({from, from + 10 * kDay});
    double ten = 0;
    for (int d = days / 2; d < days / 2 + 10; ++d)
        ten += 1.5 + (d % 9) * 0.25;
    QCOMPARE(zoomed->barPeriod(), BarPeriod::Day);
    QVERIFY2(qAbs(zoomed->periodTotal() - ten) < 1e-6, qPrintable(QString::number(zoomed->periodTotal())));
}

QTEST_MAIN(TestChartImage)
#include "tst_chartimage.moc"
