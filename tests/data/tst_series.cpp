// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/series.h"

#include "recordfixture.h"

#include <QTest>

#include <memory>

// Tests how decoded logger records become the series that charts draw, together with the quantity
// lists, time ticks, chart titles and daily ET0 lines used with them. Most tests build records
// with at(), which decoded() places in an otherwise erased memory image and runs through
// decodeRecords(); buildSeries() then turns the result into times, values per channel and runs
// without gaps. Expected moments come from ms(), which counts from the same kStart as at() but
// does not pass through the decoder. Slots ending in _data supply the rows that the slot of the
// same name fetches, and the tests share no changing state.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// Packs two decimal digits into one byte, tens in the high nibble: 16 gives 1 << 4 | 6, which is
// 0x16. Holds for 0 to 99 only; 100 would give 0xA0, which is not a decimal digit pair.
quint8 bcd(int v)
{
    return quint8((v / 10) << 4 | (v % 10));
}

// UTC has no clock changes, so a number of minutes after this moment is the same distance on the
// clock, even in rows that span months or years.
const QDateTime kStart(QDate(2016, 9, 7), QTime(0, 0), Qt::UTC);

// The default record stamped the given number of minutes after 7 Sept 2016 00:00.
Record at(int minutes)
{
    const QDateTime t = kStart.addSecs(qint64(minutes) * 60);
    // Hour, minute, a zero, day, month and two-digit year, each in BCD. at(65) gives 01 05 00 07
    // 09 16. The year is counted from 2000, so moments must lie between 2000 and 2099.
    const char clock[] = {
        char(bcd(t.time().hour())), char(bcd(t.time().minute())), char(0),
        char(bcd(t.date().day())),  char(bcd(t.date().month())),  char(bcd(t.date().year() - 2000))};
    // The length is given because the bytes contain zeros; read as a C string, the stamp of
    // midnight would end before its first byte.
    return Record().set(0, QByteArray(clock, 6));
}

qint64 ms(int minutes)
{
    return kStart.addSecs(qint64(minutes) * 60).toMSecsSinceEpoch();
}

// Records in memory order, two per row from row 6 on, the rest erased.
std::vector<DecodedRecord> decoded(const QList<Record> &records, float nserie = 0)
{
    // The image goes on the heap and is filled with 0xFF first, so places that get no record read
    // as erased and the decoder yields nothing for them.
    auto m = std::make_unique<Memoria>();
    m->fill(0xFF);
    // Record 5 goes to row 6 + 5 / 2 = 8, place 5 % 2 = 1. The order of the list is thus the order
    // in memory, which need not be the order in time.
    for (qsizetype i = 0; i < records.size(); ++i)
        putRecord(*m, 6 + int(i / 2), int(i % 2), records[i]);
    return decodeRecords(*m, kMemo, nserie);
}

// A run is a pair of indexes, its first record and the one past its last. Only the starts are
// collected, as each run ends where the next begins.
QList<int> runStarts(const RecordSeries &s)
{
    QList<int> out;
    for (const auto &[first, last] : s.runs)
        out.append(first);
    return out;
}

} // namespace

// The charts draw what the exports write: every decoded record once, in time order, with a break wherever
// the logger missed a sampling interval.
class TestSeries : public QObject
{
    Q_OBJECT

private slots:
    void valuesAndTimesPerQuantity();
    void gapsWhereIntervalsAreMissing_data();
    void gapsWhereIntervalsAreMissing();
    void rainPerIntervalAndRunningTotal();
    void hour24FollowsTheDayBefore();
    void evaporationOnlyForItsModel_data();
    void evaporationOnlyForItsModel();
    void noRecordsGiveAnEmptySeries();
    void quantityLists_data();
    void quantityLists();
    void ticksOnRoundSteps_data();
    void ticksOnRoundSteps();
    void storedRecordsOfAnyNumber();
    void titleOfAChart_data();
    void titleOfAChart();
    void et0LinesKeepTheDays();
    void et0LinesRefused_data();
    void et0LinesRefused();
};

// The twelve bytes set from offset 8 are humidity (8), temperature (10), direction (12), wind
// (13), radiation (15), pressure (17) and rain (19), the two-byte values with their high byte
// first. The third record changes only the rain count: 7 counts of 0.2 make 1.4. Whatever is not
// set keeps the default record's reading.
void TestSeries::valuesAndTimesPerQuantity()
{
    // Second record: temperature raw 300 (-7.5), humidity raw 0 (-26), direction byte 40 (90 degrees),
    // wind raw 125 (0), radiation raw 1000 (2.66), pressure raw 102 (179.8), rain 0.
    const QList<Record> records{
        at(0),
        at(5).set(8, QByteArray("\x00\x00\x01\x2C\x28\x00\x7D\x03\xE8\x00\x66\x00", 12)),
        at(10).set(19, QByteArray(1, char(7))),
    };
    const RecordSeries s = buildSeries(decoded(records));
    QCOMPARE(s.size(), 3);
    QCOMPARE(s.times, (QList<qint64>{ms(0), ms(5), ms(10)}));
    QCOMPARE(s.stepMs, qint64(5 * 60 * 1000));
    QCOMPARE(s.channel(Channel::Temperatura), (QList<double>{25, -7.5, 25}));
    QCOMPARE(s.channel(Channel::Humedad), (QList<double>{38, -26, 38}));
    QCOMPARE(s.channel(Channel::Direccion), (QList<double>{180, 90, 180}));
    QCOMPARE(s.channel(Channel::Velocidad), (QList<double>{5, 0, 5}));
    // Readings are decoded as floats and widened to double. 2.66f widened is not the double 2.66,
    // so the expected value takes the same path.
    QCOMPARE(s.channel(Channel::Radiacion)[1], double(2.66f));
    QCOMPARE(s.channel(Channel::Presion), (QList<double>{double(100.7f), double(179.8f), double(100.7f)}));
    QCOMPARE(s.channel(Channel::Lluvia), (QList<double>{double(0.6f), 0, double(1.4f)}));
    // decoded() was called with its default serial of 0, which is outside the evaporation models.
    QVERIFY(!s.evaporation);
    QCOMPARE(s.runs.size(), std::size_t(1));
}

void TestSeries::gapsWhereIntervalsAreMissing_data()
{
    QTest::addColumn<QList<int>>("minutes"); // record moments, in memory order
    QTest::addColumn<QList<int>>("starts");  // indexes (in time order) where a run begins
    QTest::addColumn<int>("step");           // minutes

    QTest::newRow("regular") << QList<int>{0, 5, 10, 15, 20} << QList<int>{0} << 5;
    // The usual step is 5 minutes, so a new run starts after a step of more than 7.5. From 5 to 15
    // it is 10, and the record at 15, index 2, opens the second run.
    QTest::newRow("one missing interval") << QList<int>{0, 5, 15, 20, 25} << QList<int>{0, 2} << 5;
    // The steps are 10, 10, 40, 10, 10 and 120. The two long ones end at indexes 3 and 6, and the
    // last run holds a single record.
    QTest::newRow("two gaps") << QList<int>{0, 10, 20, 60, 70, 80, 200} << QList<int>{0, 3, 6} << 10;
    // The longest step is 14 minutes, from 20 to 34, which stays below 1.5 times 10. In the next
    // row it is 16, and the run breaks.
    QTest::newRow("a late record is no gap") << QList<int>{0, 10, 20, 34, 40, 50} << QList<int>{0} << 10;
    QTest::newRow("just over 1.5 intervals") << QList<int>{0, 10, 20, 36, 46, 56} << QList<int>{0, 3} << 10;
    // One record has no step to measure, so the interval is 0, yet there is still one run to draw.
    QTest::newRow("single record") << QList<int>{30} << QList<int>{0} << 0;
    // The newest records lie before the oldest in memory. After sorting the times are 0, 5, 10,
    // 60, 65, 70, and the break falls at index 3.
    QTest::newRow("memory wrapped") << QList<int>{60, 65, 70, 0, 5, 10} << QList<int>{0, 3} << 5;
    // As many 5- as 10-minute steps: the interval is the shorter one, whichever comes first.
    QTest::newRow("tie, shorter step first") << QList<int>{0, 5, 10, 20, 30} << QList<int>{0, 3, 4} << 5;
    // The steps are 10, 10, 5, 5. With 5 as the interval both tens count as gaps, so the records
    // at 10 and 20 each open a run.
    QTest::newRow("tie, longer step first") << QList<int>{0, 10, 20, 25, 30} << QList<int>{0, 1, 2} << 5;
    QTest::newRow("hourly over days") << QList<int>{0, 60, 120, 180, 1440 + 180} << QList<int>{0, 4} << 60;
}

void TestSeries::gapsWhereIntervalsAreMissing()
{
    QFETCH(QList<int>, minutes);
    QFETCH(QList<int>, starts);
    QFETCH(int, step);
    QList<Record> records;
    for (int m : minutes)
        records.append(at(m));
    const RecordSeries s = buildSeries(decoded(records));

    // The rows give minutes in memory order, while the series must be in time order.
    QList<int> sorted = minutes;
    std::sort(sorted.begin(), sorted.end());
    QList<qint64> expected;
    for (int m : sorted)
        expected.append(ms(m));
    QCOMPARE(s.times, expected);
    QCOMPARE(s.stepMs, qint64(step) * 60 * 1000);
    QCOMPARE(runStarts(s), starts);
    // Together with the equal bounds checked below and a first start of 0, this shows that the
    // runs cover the series without a hole or an overlap.
    QCOMPARE(s.runs.back().second, s.size());
    for (std::size_t i = 1; i < s.runs.size(); ++i)
        QCOMPARE(s.runs[i - 1].second, s.runs[i].first);
}

void TestSeries::rainPerIntervalAndRunningTotal()
{
    // Raw rain counts worth 0.2 each: 3, 0, 5, 0, 1 become 0.6, 0, 1.0, 0, 0.2, and the running
    // total ends at 1.8.
    const int counts[] = {3, 0, 5, 0, 1};
    QList<Record> records;
    for (int i = 0; i < 5; ++i)
        records.append(at(i * 15).set(19, QByteArray(1, char(counts[i]))));
    // The memory holds them out of order; the total runs in time order.
    std::swap(records[0], records[4]);
    const RecordSeries s = buildSeries(decoded(records));
    const QList<double> rain = s.channel(Channel::Lluvia);
    const QList<double> total = s.channel(Channel::LluviaTotal);
    const double expectedRain[] = {0.6, 0, 1.0, 0, 0.2};
    const double expectedTotal[] = {0.6, 0.6, 1.6, 1.6, 1.8};
    QCOMPARE(rain.size(), 5);
    for (int i = 0; i < 5; ++i) {
        // The readings began as floats, and 0.6f is already about 2e-8 away from 0.6, so the
        // comparison allows a small difference. The message names the interval that failed.
        QVERIFY2(qAbs(rain[i] - expectedRain[i]) < 1e-6, qPrintable(QString::number(i)));
        QVERIFY2(qAbs(total[i] - expectedTotal[i]) < 1e-6, qPrintable(QString::number(i)));
    }
}

void TestSeries::hour24FollowsTheDayBefore()
{
    // 23:55 of 7 Sept, then a record stamped hour 24 of 7 Sept: five minutes later, not a day earlier.
    const QList<Record> records{at(23 * 60 + 55), at(0).set(0, QByteArray("\x24\x00\x00", 3))};
    const RecordSeries s = buildSeries(decoded(records));
    // Read as hour 0 of the same day, the second record would be ms(0) and sort before the first.
    // Hour 24 has to carry into 8 Sept, 1440 minutes after kStart.
    QCOMPARE(s.times, (QList<qint64>{ms(23 * 60 + 55), ms(24 * 60)}));
    QCOMPARE(s.runs.size(), std::size_t(1));
}

void TestSeries::evaporationOnlyForItsModel_data()
{
    QTest::addColumn<float>("nserie");
    QTest::addColumn<bool>("evaporation");
    QTest::newRow("evaporation model") << 2080000.0f << true;
    QTest::newRow("just past the range") << 2080100.0f << false;
    QTest::newRow("ordinary") << 2070001.0f << false;
}

void TestSeries::evaporationOnlyForItsModel()
{
    QFETCH(float, nserie);
    QFETCH(bool, evaporation);
    // The bytes 01 2C at offset 23 are raw 300, read as 3.0 by an evaporation model. They are the
    // same for every row, so only the serial decides whether they count.
    const QList<Record> records{at(0).set(23, QByteArray("\x01\x2C", 2)), at(10)};
    const RecordSeries s = buildSeries(decoded(records, nserie));
    QCOMPARE(s.evaporation, evaporation);
    QCOMPARE(availableQuantities(s).contains(Quantity::Evaporacion), evaporation);
    // Evaporation is the seventh quantity, offered for its models only.
    QCOMPARE(availableQuantities(s).size(), evaporation ? 7 : 6);
    // The channel is filled for other models too, with zeros, so that it can be indexed like the
    // rest; s.evaporation tells whether its values mean something.
    QCOMPARE(s.channel(Channel::Evaporacion)[0], evaporation ? double(3.0f) : 0.0);
}

void TestSeries::noRecordsGiveAnEmptySeries()
{
    // An image with no record in it is erased throughout and decodes to an empty list.
    const RecordSeries s = buildSeries(decoded({}));
    QVERIFY(s.isEmpty());
    // There is no run at all, not one of length zero, so code that takes the first or last run
    // must check isEmpty() first.
    QVERIFY(s.runs.empty());
    QCOMPARE(s.stepMs, qint64(0));
    for (const QList<double> &v : s.values)
        QVERIFY(v.isEmpty());
}

void TestSeries::quantityLists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("names"); // parsed, or the name refused
    QTest::newRow("three") << "temp,rh,rain" << true << "temp,rh,rain";
    QTest::newRow("all") << "temp,rh,rain,wind,pressure,radiation,evaporation" << true
                         << "temp,rh,rain,wind,pressure,radiation,evaporation";
    // Names are trimmed and compared without regard to case; quantityName() then gives the
    // lower-case form.
    QTest::newRow("blanks and case") << " Temp , WIND" << true << "temp,wind";
    // A repeated name counts once, at the place where it first appeared.
    QTest::newRow("twice") << "rain,rain,temp" << true << "rain,temp";
    // Only the entry that failed is reported, not the whole list.
    QTest::newRow("unknown") << "temp,snow" << false << "snow";
    QTest::newRow("empty") << "" << false << "";
    // No entry is left to blame here, so the list itself is reported as it was typed.
    QTest::newRow("only commas") << ",," << false << ",,";
}

void TestSeries::quantityLists()
{
    QFETCH(QString, list);
    QFETCH(bool, ok);
    QFETCH(QString, names);
    QString bad;
    const std::optional<QList<Quantity>> parsed = parseQuantities(list, &bad);
    QCOMPARE(parsed.has_value(), ok);
    // parsed holds nothing for a refused list and must not be dereferenced, hence the return.
    if (!ok) {
        QCOMPARE(bad, names);
        return;
    }
    QStringList back;
    for (Quantity q : *parsed)
        back.append(quantityName(q));
    QCOMPARE(back.join(QLatin1Char(',')), names);
}

void TestSeries::ticksOnRoundSteps_data()
{
    QTest::addColumn<int>("from"); // minutes after 7 Sept 2016 00:00, a Wednesday
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("maxTicks");
    QTest::addColumn<QStringList>("labels");
    constexpr int kDayMinutes = 1440;
    // Both ends of the range can carry a tick: 00:00 to 06:00 by the hour makes exactly the seven
    // allowed.
    QTest::newRow("six hours, hourly")
        << 0 << 6 * 60 << 7
        << QStringList{"07/09/2016 00:00", "07/09/2016 01:00", "07/09/2016 02:00", "07/09/2016 03:00",
                       "07/09/2016 04:00", "07/09/2016 05:00", "07/09/2016 06:00"};
    // Ticks lie on round clock times, not at multiples counted from the start. Every 10 minutes
    // would give five ticks, from 10 to 50, so the step grows to 15 and gives three.
    QTest::newRow("first tick after the start")
        << 7 << 52 << 4 << QStringList{"07/09/2016 00:15", "07/09/2016 00:30", "07/09/2016 00:45"};
    // Daily ticks from 7 to 12 Sept would be six, over the limit of four, so the step becomes two
    // days. The first one falls on 8 Sept, although the range starts at midnight on the 7th.
    QTest::newRow("days") << 0 << 5 * kDayMinutes + 30 << 4
                          << QStringList{"08/09/2016", "10/09/2016", "12/09/2016"};
    // Weeks start on Monday: 12, 19 and 26 Sept.
    QTest::newRow("weeks") << 0 << 20 * kDayMinutes << 3
                           << QStringList{"12/09/2016", "19/09/2016", "26/09/2016"};
    // Months from the first of each; three months start on January, April, July and October.
    QTest::newRow("months") << 0 << 100 * kDayMinutes << 4 << QStringList{"10/2016", "11/2016", "12/2016"};
    // The range ends on 12 Oct 2017. Monthly ticks would be thirteen; every third month gives
    // five, which just fits.
    QTest::newRow("quarters") << 0 << 400 * kDayMinutes << 5
                              << QStringList{"10/2016", "01/2017", "04/2017", "07/2017", "10/2017"};
    // The range reaches September 2026, so yearly ticks would be ten. Every second year gives
    // five, on even years.
    QTest::newRow("ten years") << 0 << 3653 * kDayMinutes << 6
                               << QStringList{"2018", "2020", "2022", "2024", "2026"};
    // A range without length has no ticks, even though 00:10 is itself a round time.
    QTest::newRow("empty range") << 10 << 10 << 5 << QStringList{};
}

void TestSeries::ticksOnRoundSteps()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, maxTicks);
    QFETCH(QStringList, labels);
    const QList<TimeTick> ticks = timeTicks(ms(from), ms(to), maxTicks);
    QStringList got;
    for (const TimeTick &t : ticks) {
        got.append(t.label);
        QVERIFY(t.ms >= ms(from) && t.ms <= ms(to));
        // The label names the tick's own moment.
        const QString format = t.label.size() == 16   ? QStringLiteral("dd/MM/yyyy HH:mm")
                               : t.label.size() == 10 ? QStringLiteral("dd/MM/yyyy")
                               : t.label.size() == 7  ? QStringLiteral("MM/yyyy")
                                                      : QStringLiteral("yyyy");
        QCOMPARE(momentText(t.ms, format), t.label);
        // A label without a clock time stands for the start of a day, so its tick must lie on
        // midnight UTC, a whole number of days since the epoch.
        if (format.size() < 16)
            QCOMPARE(t.ms % (24 * 3600 * 1000), qint64(0));
    }
    QCOMPARE(got, labels);
    QVERIFY(ticks.size() <= maxTicks);
}

void TestSeries::storedRecordsOfAnyNumber()
{
    // Two and a half memory images' worth of records, as the archive hands them over: 32 bytes each, with
    // readings that change from record to record, an erased one among them and a part of one at the end.
    QList<Record> records;
    QByteArray stored;
    for (int i = 0; i < 20000; ++i) {
        // Record 9000 is erased, so the moments jump from 5 * 8999 to 5 * 9001 minutes: a step of
        // 10 where the interval is 5, and therefore a gap.
        Record r = i == 9000 ? Record::erased() : at(5 * i);
        // Offset 10 is the high byte of the temperature and 19 the rain count. The erased record
        // gets both bytes as well and must still be left out.
        r.set(10, QByteArray(1, char(i % 7))).set(19, QByteArray(1, char(i % 5 == 0 ? i % 3 : 0)));
        records.append(r);
        stored.append(reinterpret_cast<const char *>(r.bytes.data()), 32);
    }
    // Less than the 32 bytes of a record, so it must add nothing to the series.
    stored.append(QByteArray(20, '\x12'));
    const RecordSeries s = storedRecordsSeries(stored, 2080050);

    // The same records decoded in slices of an image each, as a base file is.
    std::vector<DecodedRecord> decodedRecords;
    // decoded() fills one image per call, so the records go through it a thousand at a time. The
    // slices are appended in order, and the result must equal decoding the stored bytes in one go.
    for (qsizetype i = 0; i < records.size(); i += 1000) {
        const std::vector<DecodedRecord> part = decoded(records.mid(i, 1000), 2080050);
        decodedRecords.insert(decodedRecords.end(), part.begin(), part.end());
    }
    // 20000 records less the erased one.
    QCOMPARE(decodedRecords.size(), std::size_t(19999));
    const RecordSeries expected = buildSeries(decodedRecords);
    QCOMPARE(s.times, expected.times);
    for (int c = 0; c < kChannelCount; ++c)
        QCOMPARE(s.values[std::size_t(c)], expected.values[std::size_t(c)]);
    QVERIFY(s.evaporation);
    QCOMPARE(s.stepMs, qint64(5 * 60 * 1000));
    // The record after the erased one is number 9001 in storage but index 9000 in the series, as
    // the erased one takes no place.
    QCOMPARE(runStarts(s), (QList<int>{0, 9000}));
    QVERIFY(storedRecordsSeries({}, 0).isEmpty());
}

void TestSeries::titleOfAChart_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("ubicacion");
    QTest::addColumn<int>("from"); // minutes
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("title");
    QTest::newRow("station and location")
        << "02080057"
        << "Estacion Norte" << 0 << 60
        << QStringLiteral("Estación 02080057, Estacion Norte: del 07/09/2016 00:00 al 07/09/2016 01:00");
    // The title gives the first and last records inside the period, not its bounds: with a record
    // every 10 minutes, 5 to 55 becomes 00:10 to 00:50. The blanks around the location are
    // dropped.
    QTest::newRow("blanks around the location")
        << "0208005A"
        << "  Sur   " << 5 << 55
        << QStringLiteral("Estación 0208005A, Sur: del 07/09/2016 00:10 al 07/09/2016 00:50");
    // A line break and a tab in a row become one blank, and so does the escape character. The
    // printable characters after it stay.
    QTest::newRow("control characters of the logger")
        << "02080057"
        << "Norte\n\tEste\x1b[2J" << 0 << 10
        << QStringLiteral("Estación 02080057, Norte Este [2J: del 07/09/2016 00:00 al 07/09/2016 00:10");
    QTest::newRow("no location") << "02080057"
                                 << "" << 0 << 10
                                 << QStringLiteral(
                                        "Estación 02080057: del 07/09/2016 00:00 al 07/09/2016 00:10");
    // The last record is at minute 60, so none falls between 61 and 69. The title is then the
    // heading alone, without dates.
    QTest::newRow("no records in the period")
        << "02080057"
        << "Norte" << 61 << 69 << QStringLiteral("Estación 02080057, Norte");
}

void TestSeries::titleOfAChart()
{
    QFETCH(QString, serial);
    QFETCH(QString, ubicacion);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, title);
    QList<Record> records;
    for (int m = 0; m <= 60; m += 10)
        records.append(at(m));
    const RecordSeries s = buildSeries(decoded(records));
    QCOMPARE(chartTitle(stationHeading(serial, ubicacion), s, ms(from), ms(to)), title);
    // Without a serial there is no heading, even when a location is known.
    QCOMPARE(stationHeading({}, ubicacion), QString());
}

void TestSeries::et0LinesKeepTheDays()
{
    std::vector<DailySummary> days(3);
    days[0].date = QDate(2016, 2, 28);
    days[0].et0Mm = 3.1234567890123;
    days[1].date = QDate(2016, 2, 29); // no ET0: too few records that day
    days[2].date = QDate(2016, 3, 1);
    // Zero is a value like any other and must be kept; only a day whose et0Mm is not set is left
    // out, which leaves two of the three days.
    days[2].et0Mm = 0;
    const QList<DailyValue> et0 = dailyEt0(days);
    QCOMPARE(et0.size(), 2);
    QCOMPARE(et0[0].dayMs, QDateTime(QDate(2016, 2, 28), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
    QCOMPARE(et0[1].dayMs, QDateTime(QDate(2016, 3, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
    const QByteArray lines = et0Lines(et0);
    QVERIFY2(lines.startsWith("2016-02-28,3.12345678901"), lines.constData());
    QString error;
    // Reading the lines back must give a list equal to the one written, so the text has to carry
    // enough digits.
    QVERIFY(parseEt0Lines(lines, &error) == std::optional<QList<DailyValue>>(et0));
    // Empty text is a valid empty list, not an error: the optional holds a list with no days in
    // it.
    QVERIFY(parseEt0Lines({}, &error) == std::optional<QList<DailyValue>>(QList<DailyValue>{}));
}

void TestSeries::et0LinesRefused_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("says");
    QTest::newRow("no value") << QByteArray("2016-03-01\n") << "line 1";
    // The first line is good, so the error must name the second; lines are counted from 1.
    QTest::newRow("not a date") << QByteArray("2016-03-01,1.5\n01/03/2016,1.5\n") << "line 2";
    QTest::newRow("not a number") << QByteArray("2016-03-01,uno\n") << "line 1";
    QTest::newRow("a day again") << QByteArray("2016-03-01,1\n2016-03-01,2\n") << "line 2";
    // Days must strictly increase, which also rules out the repeated day of the row above.
    QTest::newRow("out of order") << QByteArray("2016-03-02,1\n2016-03-01,2\n") << "line 2";
    // Qt's number conversion accepts inf, so a value that converts must also be checked for being
    // finite.
    QTest::newRow("not finite") << QByteArray("2016-03-01,inf\n") << "line 1";
}

void TestSeries::et0LinesRefused()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, says);
    QString error;
    QVERIFY(!parseEt0Lines(lines, &error));
    // Only the line number is compared; the wording of the message is free to change.
    QVERIFY2(error.contains(says), qPrintable(error));
}

QTEST_APPLESS_MAIN(TestSeries)
#include "tst_series.moc"
