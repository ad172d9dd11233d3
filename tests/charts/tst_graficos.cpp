// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/graficos.h"

#include "axischeck.h"
#include "chartfixture.h"
#include "charts/chartimage.h"
#include "charts/panelview.h"
#include "data/numberformat.h"
#include "fakeplatform.h"

#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTest>
#include <QValueAxis>

#include <memory>

namespace {

// Drives a real chart window through mouse, wheel and button events and direct calls, then checks
// the time range, axes, read-out and saved file that result. Qt Test calls init() before each test
// and each data row, which puts a one-day window in w on top of the fake platform in fake;
// cleanup() takes both down again. Tests that need other records call open(), which replaces that
// window. Expected values come from the window's own series, from pixel positions turned back into
// times, or from what the fake recorded. Times are in milliseconds.
constexpr qint64 kMinute = 60 * 1000;

} // namespace

// The chart window as the operator uses it: one panel per quantity on one time axis, the wheel and a drag in
// any panel moving all of them, a reset, the read-out under the pointer and the saved image.
class TestGraficos : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void onePanelPerQuantity_data();
    void onePanelPerQuantity();
    void wheelZoomsEveryPanelAroundThePointer();
    void wheelOutStopsAtTheWholeSeries();
    void zoomStopsAtAFewIntervals();
    void dragPansEveryPanel();
    void panStaysInsideTheSeries();
    void resetShowsTheWholeSeries();
    void valueAxesFollowTheRecordsInView();
    void valueAxesSpanTheirDataAtAnyHeight_data();
    void valueAxesSpanTheirDataAtAnyHeight();
    void zoomingWithinAYear();
    void hoverReadsTheNearestRecord();
    void guardarImagen_data();
    void guardarImagen();
    void theDialogAddsThePngExtension();

private:
    void open(const RecordSeries &series);
    PanelView *view(int i) const { return w->panels().at(i); }
    // A point of panel i's plot area: fraction 0 at its left edge, 1 at its right edge.
    QPoint at(int i, double fraction) const;
    void expectSameRangeEverywhere() const;

    // Declared before w so that, with members destroyed in reverse order, the window goes before
    // the dialogs, files and messages it was built with.
    std::unique_ptr<FakePlatform> fake;
    std::unique_ptr<graficos> w;
};

void TestGraficos::init()
{
    // The fake must exist before open(), which hands its parts to the window. 288 records at 5
    // minutes make one day.
    fake = std::make_unique<FakePlatform>();
    open(chartfixture::daySeries(288, 5, 2080010));
}

void TestGraficos::cleanup()
{
    // Same order as the members' own destruction: window first, then the fake it was given.
    w.reset();
    fake.reset();
}

// Replaces the window in w, so pointers to the earlier window's panels or axes are invalid
// afterwards. A failing QVERIFY here leaves only this helper: the failure is recorded, but the
// calling test runs on.
void TestGraficos::open(const RecordSeries &series)
{
    w = std::make_unique<graficos>(series, fake->dialogs, fake->files, fake->messages);
    w->resize(1000, 800);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
}

QPoint TestGraficos::at(int i, double fraction) const
{
    // The plot area is taken afresh on each call because zooming or resizing can move it. The
    // point is rounded to whole pixels, so a time read back from it can be half a pixel off; the
    // tests that compare such times allow for that.
    const QRectF area = view(i)->panel()->plotArea();
    return QPointF(area.left() + fraction * area.width(), area.center().y()).toPoint();
}

// Compares each panel with the window's range, which makes the panels equal to one another too.
// The first mismatch ends the helper but not the test that called it.
void TestGraficos::expectSameRangeEverywhere() const
{
    for (PanelView *v : w->panels())
        QCOMPARE(v->panel()->timeRange(), w->timeRange());
}

void TestGraficos::onePanelPerQuantity_data()
{
    QTest::addColumn<float>("nserie");
    QTest::addColumn<QStringList>("names");
    // Both serial numbers are below 2^24, so a float holds them exactly. The two rows differ only
    // in the evaporation panel at the end.
    QTest::newRow("evaporation model")
        << 2080010.0f << QStringList{"temp", "rh", "rain", "wind", "pressure", "radiation", "evaporation"};
    QTest::newRow("ordinary model") << 2070001.0f
                                    << QStringList{"temp", "rh", "rain", "wind", "pressure", "radiation"};
}

void TestGraficos::onePanelPerQuantity()
{
    QFETCH(float, nserie);
    QFETCH(QStringList, names);
    open(chartfixture::daySeries(288, 5, nserie));
    QCOMPARE(w->windowTitle(), QStringLiteral("Graficos"));
    // The size check comes first because QCOMPARE returns on failure, which keeps view(i) in the
    // loop below within the list.
    QCOMPARE(w->panels().size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        QCOMPARE(view(int(i))->objectName(), QStringLiteral("panel_") + names[i]);
        // Only the bottom panel writes the times; all of them line up on the same plot width.
        QCOMPARE(view(int(i))->panel()->timeLabels(), i + 1 == names.size());
        QVERIFY(qAbs(view(int(i))->panel()->plotArea().left() - view(0)->panel()->plotArea().left()) <= 1);
        QVERIFY(qAbs(view(int(i))->panel()->plotArea().right() - view(0)->panel()->plotArea().right()) <= 1);
    }
    QCOMPARE(w->timeRange(), fullRange(w->series()));
    expectSameRangeEverywhere();
    QCOMPARE(w->findChild<QPushButton *>("guardar")->text(), QStringLiteral("Guardar imagen"));
}

void TestGraficos::wheelZoomsEveryPanelAroundThePointer()
{
    const TimeRange before = w->timeRange();
    const QPoint pos = at(2, 0.25);
    // Read before the event is sent, since the zoom changes which time this pixel stands for.
    const qint64 anchor = view(2)->panel()->timeAt(pos.x());
    // An angle delta of 120 is one notch of an ordinary wheel; the pixel delta stays empty.
    QWheelEvent wheel(pos, view(2)->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view(2)->viewport(), &wheel);

    const TimeRange after = w->timeRange();
    QVERIFY(after.width() < before.width());
    // One notch leaves 0.8 of the width. With the pointer at 0.25 of the plot the new range starts
    // at 0.25 - 0.25 * 0.8 = 0.05 of the old one, and 0.05 + 0.25 * 0.8 is 0.25 again. A zoom
    // about the middle would put 0.3 there, over an hour away in a day's series and far outside
    // the two minutes allowed below.
    QVERIFY(qAbs(double(after.width()) / double(before.width()) - 0.8) < 0.01);
    // The time under the pointer stays under it.
    QVERIFY(qAbs(view(2)->panel()->timeAt(pos.x()) - anchor) < 2 * kMinute);
    expectSameRangeEverywhere();
}

void TestGraficos::wheelOutStopsAtTheWholeSeries()
{
    const TimeRange full = w->timeRange();
    // Only half the series is in view now, so ten notches out in one event have to overshoot the
    // whole. The exact comparison below holds only if the range is cut to the series at both ends.
    w->zoom(full.min + full.width() / 3, 0.5);
    QVERIFY(w->timeRange().width() < full.width());
    QWheelEvent wheel(at(0, 0.5), at(0, 0.5), QPoint(), QPoint(0, -120 * 10), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view(0)->viewport(), &wheel);
    QCOMPARE(w->timeRange(), full);
    expectSameRangeEverywhere();
}

void TestGraficos::zoomStopsAtAFewIntervals()
{
    // Halving a day gives 12 h, 6 h, 3 h, 90, 45 and 22.5 minutes; the seventh step would give
    // about 11 and is held at 20. The remaining calls check that the limit stays put when zoomed
    // against again.
    for (int i = 0; i < 40; ++i)
        w->zoom(w->timeRange().min + w->timeRange().width() / 2, 0.5);
    // Five-minute records: four intervals, twenty minutes.
    QCOMPARE(w->timeRange().width(), 20 * kMinute);
    expectSameRangeEverywhere();
}

void TestGraficos::dragPansEveryPanel()
{
    const TimeRange full = w->timeRange();
    // A quarter of the day around its middle leaves three eighths free on either side. The drag
    // covers 0.2 of the plot, a twentieth of the day, so the ends of the series don't cut it
    // short.
    w->zoom(full.min + full.width() / 2, 0.25);
    const TimeRange zoomed = w->timeRange();
    // Measured before the drag from the same rounded pixels the events use, so rounding affects
    // both sides alike. It is positive, as 0.6 lies later than 0.4.
    const qint64 moved = view(1)->panel()->timeAt(at(1, 0.6).x()) - view(1)->panel()->timeAt(at(1, 0.4).x());

    QTest::mousePress(view(1)->viewport(), Qt::LeftButton, Qt::NoModifier, at(1, 0.6));
    // A move changes no button, hence NoButton, while the held left button is reported in the
    // button state; that state is what marks the move as part of a drag.
    QMouseEvent move(QEvent::MouseMove, at(1, 0.4), view(1)->viewport()->mapToGlobal(at(1, 0.4)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view(1)->viewport(), &move);
    QTest::mouseRelease(view(1)->viewport(), Qt::LeftButton, Qt::NoModifier, at(1, 0.4));

    // Dragged to the left: later times come into view, the width stays.
    QCOMPARE(w->timeRange().width(), zoomed.width());
    QVERIFY(qAbs(w->timeRange().min - (zoomed.min + moved)) < kMinute);
    expectSameRangeEverywhere();
}

void TestGraficos::panStaysInsideTheSeries()
{
    const TimeRange full = w->timeRange();
    // Anchored at the start, so the range covers the first half and any pan to the left is already
    // out of bounds.
    w->zoom(full.min, 0.5);
    const qint64 width = w->timeRange().width();
    w->pan(-full.width());
    QCOMPARE(w->timeRange(), (TimeRange{full.min, full.min + width}));
    // Far beyond the end: the range must stop with its right edge on full.max and keep its width,
    // not shrink against the edge.
    w->pan(10 * full.width());
    QCOMPARE(w->timeRange(), (TimeRange{full.max - width, full.max}));
    expectSameRangeEverywhere();
}

void TestGraficos::resetShowsTheWholeSeries()
{
    const TimeRange full = w->timeRange();
    w->zoom(full.min + full.width() / 4, 0.1);
    w->pan(30 * kMinute);
    // Without this the reset check would also pass if neither zoom nor pan had done anything.
    QVERIFY(!(w->timeRange() == full));
    QTest::mouseClick(w->restablecer, Qt::LeftButton);
    QCOMPARE(w->timeRange(), full);
    expectSameRangeEverywhere();
}

void TestGraficos::valueAxesFollowTheRecordsInView()
{
    // Looks the axis up on each call, so the checks read the current one even if a range change
    // were to replace it.
    auto temperatureAxis = [this] {
        return qobject_cast<QValueAxis *>(view(0)->panel()->axes(Qt::Vertical).first());
    };
    const RecordSeries &s = w->series();
    const QList<double> &t = s.channel(Channel::Temperatura);
    const auto [allMin, allMax] = std::minmax_element(t.cbegin(), t.cend());
    QVERIFY(temperatureAxis()->min() <= *allMin && temperatureAxis()->max() >= *allMax);
    const double fullSpan = temperatureAxis()->max() - temperatureAxis()->min();

    // Two hours around the day's warmest time: the axis spans those readings only.
    w->setTimeRange({s.times[0], s.times[24]});
    const auto [inMin, inMax] = std::minmax_element(t.cbegin(), t.cbegin() + 25);
    QVERIFY(temperatureAxis()->min() <= *inMin && temperatureAxis()->max() >= *inMax);
    QVERIFY(temperatureAxis()->max() - temperatureAxis()->min() < fullSpan / 2);
    // The labels changed; the panels still line up.
    for (PanelView *v : w->panels())
        QVERIFY(qAbs(v->panel()->plotArea().left() - view(0)->panel()->plotArea().left()) <= 1);

    QTest::mouseClick(w->restablecer, Qt::LeftButton);
    // QCOMPARE on doubles allows a tiny relative difference, so rounding in the subtraction does
    // no harm.
    QCOMPARE(temperatureAxis()->max() - temperatureAxis()->min(), fullSpan);
}

void TestGraficos::valueAxesSpanTheirDataAtAnyHeight_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("as it opens") << QSize(1000, 760);
    QTest::newRow("low") << QSize(800, 560);
    QTest::newRow("tall") << QSize(1200, 1400);
}

void TestGraficos::valueAxesSpanTheirDataAtAnyHeight()
{
    // The download whose pressure the window once drew on 0 to 200 kPa and its temperature on 0 to 25.
    QFETCH(QSize, size);
    open(chartfixture::downloadLike());
    w->resize(size);
    // The window can't go below its minimum size, so a small request is raised to that before
    // comparing. The QTRY form waits, since a resize may take effect only after events are
    // processed.
    QTRY_COMPARE(w->size(), size.expandedTo(w->minimumSizeHint()));
    for (PanelView *v : w->panels()) {
        const QString fault = chartfixture::axisFault(v->panel(), w->series());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
    auto axis = [this](int panel) {
        return qobject_cast<QValueAxis *>(view(panel)->panel()->axes(Qt::Vertical).first());
    };
    // Panels follow the order of the names listed in onePanelPerQuantity_data(): 4 is pressure, 0
    // is temperature. Both bounds are needed to catch an axis that is stretched at one end only.
    QVERIFY(axis(4)->min() > 99 && axis(4)->max() < 103.5);
    QVERIFY(axis(0)->min() > 4 && axis(0)->max() < 24);
}

void TestGraficos::zoomingWithinAYear()
{
    // 144 records of 10 minutes make a day, and 2016 has 366 days: 52704 records.
    open(storedRecordsSeries(chartfixture::storedRecords(366 * 144, 10, QDate(2016, 1, 1)), 2080010));
    // Returns the first fault as text, empty if there is none, because QVERIFY inside the lambda
    // would leave only the lambda. The caller checks the text, so a failure ends the test and
    // shows at which zoom step it arose.
    auto check = [this](BarPeriod bars, bool band) {
        for (PanelView *v : w->panels()) {
            PanelChart *chart = v->panel();
            const QString fault = chartfixture::axisFault(chart, w->series());
            if (!fault.isEmpty())
                return fault;
            qsizetype points = 0;
            for (QAbstractSeries *s : chart->series())
                points += qobject_cast<QLineSeries *>(s)->count();
            // Limits the points of all series in a panel to about two per pixel column. At 900
            // pixels that is 1802, so a year's 52704 records must be thinned before drawing.
            if (points > 2 * qsizetype(chart->plotArea().width()) + 2)
                return QStringLiteral("%1: %2 points").arg(quantityName(chart->quantity())).arg(points);
            if (chart->quantity() == Quantity::Lluvia && chart->barPeriod() != bars)
                return QStringLiteral("rain per %1").arg(barPeriodText(chart->barPeriod()));
            // Equal values mean a fault either way: the band is empty though expected, or present
            // though not expected.
            if (chart->quantity() == Quantity::Temperatura && chart->band().isEmpty() == band)
                return QStringLiteral("band %1").arg(band ? "missing" : "shown");
        }
        return QString();
    };
    // A year in a window a thousand pixels wide: the rain per week.
    QString fault = check(BarPeriod::Week, true);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // Into a fortnight in July, then into a day.
    const qint64 july = QDateTime(QDate(2016, 7, 10), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    w->setTimeRange({july, july + 14 * 24 * 3600 * 1000LL});
    fault = check(BarPeriod::Day, false);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // A fourteenth of the fortnight around its middle is one day, from noon on the 16th to noon on
    // the 17th. As 1.0 / 14 isn't exact, the check below allows one millisecond more.
    w->zoom(july + 7 * 24 * 3600 * 1000LL, 1.0 / 14);
    QVERIFY(w->timeRange().width() <= 24 * 3600 * 1000LL + 1);
    fault = check(BarPeriod::Interval, false);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QTest::mouseClick(w->restablecer, Qt::LeftButton);
    // The same result as at the start shows that the weekly bars and the band come back after
    // closer views.
    fault = check(BarPeriod::Week, true);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestGraficos::hoverReadsTheNearestRecord()
{
    // Record 25 of the day is 02:05; its temperature raw is 560 + 100 cos(phase).
    const RecordSeries &s = w->series();
    const TimeRange r = w->timeRange();
    // 90 seconds past the record, where the halfway point to the next is 150. The 60 seconds to
    // spare cover the rounding to a pixel, which is half a pixel at most, as long as the plot is
    // at least about 720 pixels wide.
    const qint64 target = s.times[25] + 90 * 1000; // nearer to 02:05 than to 02:10
    const double fraction = double(target - r.min) / double(r.width());
    QTest::mouseMove(view(0)->viewport(), at(0, fraction));
    const QString text = w->lectura->text();
    QVERIFY2(text.startsWith(QStringLiteral("01/09/2016 02:05:00")), qPrintable(text));
    // Formatted with the number routine itself from the record's value, so the check is on which
    // record is read and not on how digits are laid out.
    const QString temperature =
        QString::fromLatin1(renderNumber(float(s.channel(Channel::Temperatura)[25]))).trimmed();
    QVERIFY2(text.contains(temperature + QStringLiteral(" °C")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("evap.")), qPrintable(text));
    // Every panel marks the record read out.
    for (PanelView *v : w->panels())
        QCOMPARE(v->panel()->cursorTime(), std::optional<qint64>(s.times[25]));
}

void TestGraficos::guardarImagen_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("failWrite");
    QTest::addColumn<QString>("written"); // empty: nothing written
    QTest::addColumn<int>("boxes");
    QTest::newRow("named") << "/docs/dia.png" << false << "/docs/dia.png" << 0;
    QTest::newRow("without extension") << "/docs/dia" << false << "/docs/dia.png" << 0;
    // The text after the point is part of the name, so .png must be added to it rather than put in
    // its place.
    QTest::newRow("a point but no extension") << "/docs/Sta. Rosa" << false << "/docs/Sta. Rosa.png" << 0;
    QTest::newRow("cancelled") << "" << false << "" << 0;
    QTest::newRow("write fails") << "/docs/dia.png" << true << "" << 1;
}

void TestGraficos::guardarImagen()
{
    QFETCH(QString, reply);
    QFETCH(bool, failWrite);
    QFETCH(QString, written);
    QFETCH(int, boxes);
    // An empty reply is not queued: the fake then has no answer to give, which plays the operator
    // cancelling.
    if (!reply.isEmpty())
        fake->dialogs.replies << reply;
    fake->files.failWrite = failWrite;
    // Zoomed so that the image comparison at the end can tell the range in view from the whole
    // series.
    w->zoom(w->timeRange().min, 0.5);
    QTest::mouseClick(w->guardar, Qt::LeftButton);

    QCOMPARE(fake->dialogs.asked.size(), 1);
    QVERIFY(fake->dialogs.asked[0].save);
    QCOMPARE(fake->dialogs.asked[0].filter, QStringLiteral("imagen png (*.png)|*.png"));
    QCOMPARE(fake->messages.shown.size(), boxes);
    if (boxes)
        QVERIFY(fake->messages.shown[0].text.startsWith(QStringLiteral("ERROR al grabar imagen")));
    if (written.isEmpty()) {
        QVERIFY(fake->files.files.isEmpty());
        return;
    }
    QCOMPARE(fake->files.files.keys(), QStringList{written});
    const QImage image = QImage::fromData(fake->files.files[written], "PNG");
    QVERIFY(!image.isNull());
    QVERIFY(image.width() >= 800 && image.height() >= 500);
    // The saved image shows the zoomed range as the window does: it is the renderer's image of that range,
    // under a title line.
    QCOMPARE(w->imageSource(), QStringLiteral("Estación sin número de serie"));
    // Drawn at the saved image's own size, so only the minimum checked above constrains the size.
    // The format is converted because a decoded PNG may use another pixel format, and QImage
    // treats images of different formats as unequal.
    QCOMPARE(image, renderPanels(w->series(), w->quantities(), image.size(), w->timeRange(), nullptr,
                                 w->imageSource())
                        .convertToFormat(image.format()));
}

void TestGraficos::theDialogAddsThePngExtension()
{
    // The dialog itself adds it, so that its question about replacing a file names the file written.
    fake->dialogs.replies << QStringLiteral("/docs/dia");
    QTest::mouseClick(w->guardar, Qt::LeftButton);
    QCOMPARE(fake->dialogs.asked.size(), 1);
    // The suffix is checked in the request to the dialog and not only in the written name, which
    // would also come out right if the extension were added after the dialog had closed.
    QCOMPARE(fake->dialogs.asked[0].suffix, QStringLiteral("png"));
    QCOMPARE(fake->dialogs.asked[0].proposed, QStringLiteral("graficos"));
    QCOMPARE(fake->files.files.keys(), QStringList{QStringLiteral("/docs/dia.png")});
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestGraficos)
#include "tst_graficos.moc"
