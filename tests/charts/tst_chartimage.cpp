// SPDX-License-Identifier: GPL-3.0-or-later
#include "charts/chartimage.h"

#include "chartfixture.h"

#include <QTest>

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

} // namespace

Q_DECLARE_METATYPE(QList<Quantity>)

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

QTEST_MAIN(TestChartImage)
#include "tst_chartimage.moc"
