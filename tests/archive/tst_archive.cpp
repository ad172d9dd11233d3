// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archive.h"
#include "archive/schema.h"
#include "archivefixture.h"
#include "data/codepage.h"
#include "data/csvexport.h"
#include "data/memorywalk.h"
#include "data/serialnumber.h"
#include "simmemory.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <memory>

#ifndef ARCHIVE_MERGE_CHILD
#error "ARCHIVE_MERGE_CHILD must name the merge helper"
#endif
#ifndef ARCHIVE_TEST_DATA
#error "ARCHIVE_TEST_DATA must name the folder of the test archives"
#endif

namespace {

// Kept as text of eight hexadecimal digits, leading zero included: the archive compares serials in
// this form, while the decoder gets the same serial as a number, here 2080157.
const QString kSerial = QStringLiteral("02080157");     // a logger without evaporation
// Records with an evaporation reading come only from an image built with this serial and the
// evaporation option together, and their export carries the other title line, csvTitleLine(true).
const QString kEvapSerial = QStringLiteral("02080050"); // an evaporation model

// Memory images of one logger that kept sampling: each shares its first records with the shorter ones.
QStringList simOptions(int records, bool evaporation = false)
{
    // The record count is the one option that sets images of the same model apart, so an image of
    // 1000 records and one of 3000 agree in their first 1000. The tests of overlapping downloads
    // rest on this, and initTestCase() checks it.
    QStringList o{QStringLiteral("--records"), QString::number(records)};
    if (evaporation)
        o << QStringLiteral("--evaporation") << QStringLiteral("--serial") << kEvapSerial;
    else
        o << QStringLiteral("--serial") << kSerial;
    return o;
}

// Builds the CSV body an export should hold, from the lines the decoder rendered. Both bounds are
// inclusive, so 100 and 2199 give 2100 lines. A last index past the end stops at the final record,
// and an empty vector gives an empty body. The title line is not part of it; callers put
// csvTitleLine() in front.
QByteArray joinedLines(const std::vector<DecodedRecord> &records, std::size_t first, std::size_t last)
{
    QByteArray out;
    for (std::size_t i = first; i <= last && i < records.size(); ++i)
        out += records[i].line;
    return out;
}

// The statements of a dump: sqlite3's .dump or pg_dump's plain SQL, each ended by ";" at the end of a line.
QStringList dumpStatements(const QString &path)
{
    // A file that cannot be opened gives an empty list, not an error; loadDump() notices it by the
    // number of statements.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    QString statement;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // Comments and blank lines are skipped only between statements. Inside one they are kept,
        // because a quoted text value may itself hold an empty line or a line starting with two
        // dashes.
        if (statement.isEmpty() && (line.startsWith("--") || line.trimmed().isEmpty()))
            continue;
        // The line break that split() took away is put back, so a statement over several lines, or
        // a text value with a line break in it, reaches the database as the dump has it.
        statement += QString::fromUtf8(line) + u'\n';
        // A semicolon in the middle of a line does not end the statement, so one inside a quoted
        // value does no harm as long as it is not the last character of its line.
        if (line.endsWith(';')) {
            // Trimming first makes the semicolon the last character, which chopped(1) then
            // removes. Text after the last semicolon-ended line is never added to the list.
            out << statement.trimmed().chopped(1);
            statement.clear();
        }
    }
    return out;
}

} // namespace

// The archive's promises, on SQLite and on a real PostgreSQL server: every record once, conflicts apart and
// reported once, every serial a station, the logger's texts kept byte for byte, a cut-off merge leaves no
// trace, the exported lines are the CSV's own, and archives of older versions are brought forward in place.
class TestArchive : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test and cleanupTestCase() once after the last. When
    // a check in it fails, the tests themselves are not run, so they can rely on m_first and
    // m_second being filled.
    void initTestCase();
    void cleanupTestCase();

    // Qt Test calls the slot with the _data suffix first and then runs the test of the same name
    // once for each row it added. Tests that need no more than the backend take their rows from
    // ArchiveBackends::rows(); the others build their own table.
    void overlappingDownloadsGiveTheUnion_data() { ArchiveBackends::rows(); }
    void overlappingDownloadsGiveTheUnion();
    void sameDownloadTwiceAddsNothing_data() { ArchiveBackends::rows(); }
    void sameDownloadTwiceAddsNothing();
    void conflictIsKeptApartAndReportedOnce_data() { ArchiveBackends::rows(); }
    void conflictIsKeptApartAndReportedOnce();
    void anyOneReadingMakesAConflict_data();
    void anyOneReadingMakesAConflict();
    void repeatedTimeWithinOneDownload_data() { ArchiveBackends::rows(); }
    void repeatedTimeWithinOneDownload();
    void identicalReadingsOfTwoStationsNeverConflict_data();
    void identicalReadingsOfTwoStationsNeverConflict();
    void everySerialIsAStation_data() { ArchiveBackends::rows(); }
    void everySerialIsAStation();
    void stationTakesTheNewestConfiguration_data() { ArchiveBackends::rows(); }
    void stationTakesTheNewestConfiguration();
    void exportIsTheCsvBody_data();
    void exportIsTheCsvBody();
    void exportOfAPeriodIsInclusive_data() { ArchiveBackends::rows(); }
    void exportOfAPeriodIsInclusive();
    void loggerTextsKeepTheirBytes_data() { ArchiveBackends::rows(); }
    void loggerTextsKeepTheirBytes();
    void interruptedMergeLeavesTheArchiveAsBefore_data() { ArchiveBackends::rows(); }
    void interruptedMergeLeavesTheArchiveAsBefore();
    void concurrentMergesKeepEveryRecordOnce_data() { ArchiveBackends::rows(); }
    void concurrentMergesKeepEveryRecordOnce();
    // Without a _data slot this runs once: stopping the server has a meaning for PostgreSQL only,
    // and the test skips itself when there is no server.
    void serverShutDownMidMergeArchivesNothing();
    void version2ArchiveIsBroughtForward_data() { ArchiveBackends::rows(); }
    void version2ArchiveIsBroughtForward();
    void version1ArchiveIsBroughtForward_data() { ArchiveBackends::rows(); }
    void version1ArchiveIsBroughtForward();
    void readerBringsAnOlderArchiveForward_data() { ArchiveBackends::rows(); }
    void readerBringsAnOlderArchiveForward();
    void unchangingReaderRefusesAnOlderArchive_data() { ArchiveBackends::rows(); }
    void unchangingReaderRefusesAnOlderArchive();
    void newerSchemaIsRefused_data() { ArchiveBackends::rows(); }
    void newerSchemaIsRefused();
    void anotherProgramsFileIsRefusedAndLeftAlone_data();
    void anotherProgramsFileIsRefusedAndLeftAlone();
    void anotherProgramsTablesOnTheServer();
    void readersNeverCreateAnArchive_data() { ArchiveBackends::rows(); }
    void readersNeverCreateAnArchive();
    void aFolderIsNoArchive();
    void readerMayNotMerge_data() { ArchiveBackends::rows(); }
    void readerMayNotMerge();
    void sqliteArchiveIsCreatedInWalMode();
    void collectionRuns_data() { ArchiveBackends::rows(); }
    void collectionRuns();

private:
    QString imagePath(int records);
    // The name of the backend picks the dump file, since the SQL of sqlite3 and that of pg_dump
    // differ.
    void loadDump(const QString &url, const QString &backend);

    ArchiveBackends m_backends;
    // Decoded once in initTestCase() and only read afterwards. Tests that need an altered record
    // change a copy, as a change here would reach the tests that run later.
    std::vector<DecodedRecord> m_first;  // 1000 records
    std::vector<DecodedRecord> m_second; // 3000 records, the first 1000 the same
};

// Starts the backends and decodes the two downloads that most tests share, then proves the
// assumption behind them: the shorter download is exactly the start of the longer one. Were it
// not, the counts of added and known records further down would mean nothing.
void TestArchive::initTestCase()
{
    QVERIFY(m_backends.start());
    m_first = simRecords(simOptions(1000), 2080157);
    m_second = simRecords(simOptions(3000), 2080157);
    QCOMPARE(m_first.size(), std::size_t(1000));
    QCOMPARE(m_second.size(), std::size_t(3000));
    // Compared by the rendered CSV line, so a difference in the time or in a printed reading shows
    // up here and not as a puzzling conflict in a later test.
    for (std::size_t i = 0; i < m_first.size(); ++i)
        QCOMPARE(m_second[i].line, m_first[i].line);
}

void TestArchive::cleanupTestCase()
{
    m_backends.stop();
}

// Gives the path of a memory image on disk, for the merge helper, which runs as a process of its
// own and cannot be handed decoded records. The file is written on the first request for a count
// and reused after that; this works because the content depends on the count alone.
QString TestArchive::imagePath(int records)
{
    const QString path = m_backends.path(QStringLiteral("memoria_%1.rgt").arg(records));
    if (!QFile::exists(path)) {
        QFile f(path);
        // A failure to write is not reported here; it shows in the test that starts the helper
        // with this path.
        if (f.open(QIODevice::WriteOnly))
            f.write(simMemoryImage(simOptions(records)));
    }
    return path;
}

void TestArchive::overlappingDownloadsGiveTheUnion()
{
    // The macro gives the test an archive address of its own, so no records are left over from
    // another row. Besides url it also declares backend, which some tests use further down without
    // fetching it themselves.
    FRESH_URL(m_backends, url);
    std::unique_ptr<Archive> a = openArchive(url);
    QVERIFY(a);
    const ArchiveResult<MergeCounts> first = a->merge(downloadOf(kSerial), m_first);
    // A result converts to false on failure, and the arrow operator may be used only after this
    // check. The message prints the archive's own error text when the merge fails.
    QVERIFY2(first, qPrintable(first.error().text()));
    QCOMPARE(first->added, 1000);
    QCOMPARE(first->alreadyArchived, 0);
    const ArchiveResult<MergeCounts> second = a->merge(downloadOf(kSerial), m_second);
    QVERIFY2(second, qPrintable(second.error().text()));
    // The longer download holds 3000 records, of which the first 1000 are archived already: 2000
    // are added, 1000 are counted as known, and a repeated record that is identical is no
    // conflict.
    QCOMPARE(second->added, 2000);
    QCOMPARE(second->alreadyArchived, 1000);
    QVERIFY(second->conflicts.empty());
    QCOMPARE(second->conflictsKnown, 0);

    const auto stations = a->stations();
    QVERIFY2(stations, qPrintable(stations.error().text()));
    QCOMPARE(stations->size(), std::size_t(1));
    // A reference into the vector held by stations, which therefore has to stay in scope until the
    // last check on s.
    const StationInfo &s = stations->front();
    QCOMPARE(s.serial, kSerial);
    QCOMPARE(s.records, qint64(3000));
    QCOMPARE(s.first, m_second.front().moment());
    QCOMPARE(s.last, m_second.back().moment());
    // The simulated logger records every 300 seconds, five minutes; the step is reported in
    // seconds and is a separate value from the configured interval in minutes.
    QCOMPARE(s.stepSeconds, 300);
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM records")), qint64(3000));
    // Together with the plain count this proves uniqueness: 3000 rows with 3000 different times
    // leave no room for a time stored twice.
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(DISTINCT time_s) FROM records")), qint64(3000));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM downloads")), qint64(2));
    // The station row keeps its own total of records. It is compared with the counted rows above,
    // because a merge has to bring the two forward together.
    QCOMPARE(count(url, QStringLiteral("SELECT records FROM stations")), qint64(3000));
}

void TestArchive::sameDownloadTwiceAddsNothing()
{
    FRESH_URL(m_backends, url);
    std::unique_ptr<Archive> a = openArchive(url);
    QVERIFY(a);
    QVERIFY(a->merge(downloadOf(kSerial), m_second));
    // The second merge brings exactly what the first did, so it must succeed and add nothing; a
    // repeated download is an ordinary case and no error.
    const ArchiveResult<MergeCounts> again = a->merge(downloadOf(kSerial), m_second);
    QVERIFY2(again, qPrintable(again.error().text()));
    QCOMPARE(again->added, 0);
    QCOMPARE(again->alreadyArchived, 3000);
    QVERIFY(again->conflicts.empty());
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM records")), qint64(3000));
    // Each download is remembered with what it brought.
    QCOMPARE(count(url, QStringLiteral("SELECT records_new FROM downloads ORDER BY id DESC")), qint64(0));
    // Ordered by id from the newest down, so the first row read is the second download: 0 new and
    // 3000 duplicate records, while the first one had 3000 new.
    QCOMPARE(count(url, QStringLiteral("SELECT records_duplicate FROM downloads ORDER BY id DESC")),
             qint64(3000));
}

void TestArchive::conflictIsKeptApartAndReportedOnce()
{
    FRESH_URL(m_backends, url);
    std::unique_ptr<Archive> a = openArchive(url);
    QVERIFY(a);
    QVERIFY(a->merge(downloadOf(kSerial), m_first));

    // The same moment with another temperature, as a logger set back in time would record it.
    QByteArray image = simMemoryImage(simOptions(1000));
    // The records start after six blocks of 64 bytes and take 32 bytes each, so record 10 begins
    // at 384 + 320 = 704. The byte changed below is number 11 of that record, at 715, part of the
    // temperature.
    const int at = 6 * 64 + 10 * 32; // record 10
    // The exclusive or flips the lowest bit, so the byte is sure to differ whatever it held. Going
    // through quint8 keeps a negative char from being sign-extended in the operation.
    image[at + 11] = char(quint8(image[at + 11]) ^ 0x01);
    const std::vector<DecodedRecord> changed = decodeRecords(*memoriaOf(image), kMemo, 2080157);
    QCOMPARE(changed.size(), std::size_t(1000));
    // Guards the test itself: if the flipped bit did not reach the printed line, the checks on the
    // archived and the conflicting line below could not tell the two records apart.
    QVERIFY(changed[10].line != m_first[10].line);

    const ArchiveResult<MergeCounts> c = a->merge(downloadOf(kSerial), changed);
    QVERIFY2(c, qPrintable(c.error().text()));
    QCOMPARE(c->added, 0);
    // Of the 1000 records 999 are identical and one differs, so the three counts add up to the
    // size of the download: 0 added, 999 known, 1 conflict.
    QCOMPARE(c->alreadyArchived, 999);
    QCOMPARE(c->conflicts.size(), std::size_t(1));
    QCOMPARE(c->conflictsKnown, 0);
    QCOMPARE(c->conflicts.front().moment, m_first[10].moment());
    // The conflict carries both versions: archivedLine is the record that came first and stays,
    // line is the one just offered.
    QCOMPARE(c->conflicts.front().archivedLine, m_first[10].line);
    QCOMPARE(c->conflicts.front().line, changed[10].line);
    // The same download again: the conflict is known, counted, not listed.
    const ArchiveResult<MergeCounts> again = a->merge(downloadOf(kSerial), changed);
    QVERIFY2(again, qPrintable(again.error().text()));
    QVERIFY(again->conflicts.empty());
    QCOMPARE(again->conflictsKnown, 1);
    QCOMPARE(again->alreadyArchived, 999);
    QCOMPARE(count(url, QStringLiteral("SELECT conflicts_known FROM downloads ORDER BY id DESC")), qint64(1));

    // The first record stays; the other one is kept once, apart.
    const auto exported = a->exportPeriod(kSerial, {}, {});
    QVERIFY2(exported, qPrintable(exported.error().text()));
    QVERIFY(exported->contains(m_first[10].line));
    // The export takes its lines from the archived records only. The second version is found in
    // the conflicts table and in the station's conflict count, not among the exported data.
    QVERIFY(!exported->contains(changed[10].line));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM conflicts")), qint64(1));
    QCOMPARE(a->stations()->front().conflicts, qint64(1));
}

// Pairs each reading of a record with one of the bytes it is decoded from, to show that a
// difference in a single reading is enough for a conflict. Nine cases on two backends make 18
// rows. The last case is the counterpart: a changed byte that feeds no reading must not raise a
// conflict.
void TestArchive::anyOneReadingMakesAConflict_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("byte"); // of the record's 32, changed by 16 steps of its reading
    QTest::addColumn<bool>("evaporation");
    QTest::addColumn<bool>("conflict");
    const struct
    {
        const char *name;
        int byte;
        bool evaporation;
        bool conflict;
    } rows[] = {
        {"humidity", 9, false, true},
        {"temperature", 11, false, true},
        {"direction", 12, false, true},
        {"wind", 14, false, true},
        {"radiation", 16, false, true},
        {"pressure", 18, false, true},
        {"rain", 19, false, true},
        {"evaporation", 24, true, true},
        // A byte no reading is made of: the same readings, the same record.
        {"an unused byte", 7, false, false},
    };
    // The row name starts with the backend, so a failure report tells the database and the reading
    // at once, for example "sqlite: humidity".
    for (const char *backend : {"sqlite", "postgresql"})
        for (const auto &r : rows)
            QTest::newRow(
                qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(backend), QLatin1String(r.name))))
                << QString::fromLatin1(backend) << r.byte << r.evaporation << r.conflict;
}

void TestArchive::anyOneReadingMakesAConflict()
{
    FRESH_URL(m_backends, url);
    QFETCH(int, byte);
    QFETCH(bool, evaporation);
    QFETCH(bool, conflict);
    const QString serial = evaporation ? kEvapSerial : kSerial;
    // The decoder takes the serial as a float, while the archive is given the text. Both come from
    // the same variable here, so the evaporation rows are decoded and merged under the evaporation
    // serial.
    const float nserie = SerialNumber::fromText(serial).value_or(SerialNumber()).decoderValue();
    QByteArray image = simMemoryImage(simOptions(100, evaporation));
    const std::vector<DecodedRecord> archived = decodeRecords(*memoriaOf(image), kMemo, nserie);
    // Record 5 begins at 384 + 160 = 544, so the humidity row, byte 9, changes byte 553 of the
    // image. The image is altered before decoding, which sends the change through the real decoder
    // and not into a decoded field.
    const int at = 6 * 64 + 5 * 32; // record 5
    image[at + byte] = char(quint8(image[at + byte]) ^ 0x10);
    const std::vector<DecodedRecord> changed = decodeRecords(*memoriaOf(image), kMemo, nserie);
    // The change must not cost the decoder a record, or the counts below would be off for another
    // reason.
    QCOMPARE(changed.size(), archived.size());

    std::unique_ptr<Archive> a = openArchive(url);
    QVERIFY(a);
    QVERIFY(a->merge(downloadOf(serial), archived));
    const ArchiveResult<MergeCounts> c = a->merge(downloadOf(serial), changed);
    QVERIFY2(c, qPrintable(c.error().text()));
    QCOMPARE(c->conflicts.size(), std::size_t(conflict ? 1 : 0));
    // With 100 records a conflict leaves 99 known ones. In the row of the unused byte all 100 are
    // known although the raw bytes differ, so the readings decide and not the bytes.
    QCOMPARE(c->alreadyArchived, int(archived.size()) - (conflict ? 1 : 0));
    if (conflict)
        QCOMPARE(c->conflicts.front().moment, archived[5].moment());
}

// Times can repeat inside a single download too. Twelve records go in: ten different ones, an
// exact copy of record 3 and an altered record 5. The merge must treat the last two like records
// archived earlier: 10 added, 1 known, 1 conflict, all in one call.
void TestArchive::repeatedTimeWithinOneDownload()
{
    FRESH_URL(m_backends, url);
    std::unique_ptr<Archive> a = openArchive(url);
    QVERIFY(a);
    std::vector<DecodedRecord> records(m_first.begin(), m_first.begin() + 10);
    records.push_back(m_first[3]);
    DecodedRecord other = m_first[5];
    // The decoded temperature and the raw byte it belongs to are changed together, so that the
    // record differs in its reading as well as in its bytes.
    other.temperatura += 1;
    other.raw[11] ^= 1;
    records.push_back(other);
    const ArchiveResult<MergeCounts> c = a->merge(downloadOf(kSerial), records);
    QVERIFY2(c, qPrintable(c.error().text()));
    QCOMPARE(c->added, 10);
    QCOMPARE(c->alreadyArchived, 1);
    QCOMPARE(c->conflicts.size(), std::size_t(1));
    QCOMPARE(c->conflicts.front().moment, m_first[5].moment());
}

// Both orders are tried, so that the result cannot depend on which of the two serials was archived
// first.
void TestArchive::identicalReadingsOfTwoStationsNeverConflict_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("northFirst");
    for (const char *backend : {"sqlite", "postgresql"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1: north first").arg(QLatin1String(backend))))
            << QString::fromLatin1(backend) << true;
        QTest::newRow(qPrintable(QStringLiteral("%1: south first").arg(QLatin1String(backend))))
            << QString::fromLatin1(backend) << false;
    }
}

void TestArchive::identicalReadingsOfTwoStationsNeverConflict()
{
    FRESH_URL(m_backends, url);
    QFETCH(bool, northFirst);
    std::unique_ptr<Archive> a = openArchive(url);
    QVERIFY(a);
    const QStringList order = northFirst ? QStringList{kSerial, QStringLiteral("02080258")}
                                         : QStringList{QStringLiteral("02080258"), kSerial};
    for (const QString &serial : order) {
        // The very same records go in under both serials. If the time alone identified a record,
        // the second merge would find 1000 known ones; with the serial as part of the identity it
        // adds 1000, and the archive ends with 2000.
        const ArchiveResult<MergeCounts> c = a->merge(downloadOf(serial), m_first);
        QVERIFY2(c, qPrintable(c.error().text()));
        QCOMPARE(c->added, 1000);
        QCOMPARE(c->alreadyArchived, 0);
        QVERIFY(c->conflicts.empty());
    }
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM conflicts")), qint64(0));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM records")), qint64(2000));
}

// Stations are told apart by the text of the serial, not by its value as a number. 16777216 is 2
// to the power of 24, the point from which a float no longer holds every whole number: 16777217
// would be rounded to it and the two stations would merge into one.
void TestArchive::everySerialIsAStation()
{
    FRESH_URL(m_backends, url);
    std::unique_ptr<Archive> a = openArchive(url);
    QVERIFY(a);
    // A nibble above 9, all zeros, and two that a float would fold into one.
    const QStringList serials{QStringLiteral("0208005A"), QStringLiteral("00000000"),
                              QStringLiteral("16777217"), QStringLiteral("16777216"),
                              QStringLiteral("99999999")};
    std::vector<DecodedRecord> few(m_first.begin(), m_first.begin() + 20);
    for (const QString &serial : serials) {
        const ArchiveResult<MergeCounts> c = a->merge(downloadOf(serial), few);
        QVERIFY2(c, qPrintable(c.error().text()));
        QCOMPARE(c->added, 20);
    }
    const auto stations = a->stations();
    QVERIFY2(stations, qPrintable(stations.error().text()));
    QStringList listed;
    for (const StationInfo &s : *stations)
        listed << s.serial;
    // The merges ran in another order, so this also fixes the order of the list: ascending by
    // serial text.
    QCOMPARE(listed,
             (QStringList{QStringLiteral("00000000"), QStringLiteral("0208005A"), QStringLiteral("16777216"),
                          QStringLiteral("16777217"), QStringLiteral("99999999")}));
    for (const QString &serial : serials) {
        const auto exported = a->exportPeriod(serial, {}, {});
        QVERIFY2(exported, qPrintable(exported.error().text()));
        // The export of one serial holds its own 20 lines only, though the five stations have
        // records at the same times.
        QCOMPARE(*exported, csvTitleLine(false) + joinedLines(few, 0, 19));
        QVERIFY(*a->station(serial));
    }
    // The star opens the result, the exclamation mark tests the optional inside: asking for an
    // unknown station succeeds and gives nothing. Only a failed query would be an error.
    QVERIFY(!*a->station(QStringLiteral("0208005B")));
    // A lower-case nibble is the same station; anything but eight hexadecimal digits is none.
    QCOMPARE(a->merge(downloadOf(QStringLiteral("0208005a")), few)->alreadyArchived, 20);
    for (const QString &bad :
         {QStringLiteral("2080157"), QStringLiteral("2080157 "), QStringLiteral("0208005G")})
        QVERIFY(!a->merge(downloadOf(bad), few));
    // Neither the lower-case spelling nor the refused serials have left a station behind, so the
    // list still has the five from above.
    QCOMPARE(a->stations()->size(), std::size_t(5));
}

// Merges two downloads of one logger with different configurations. The station must show the
// newer texts, and each download must keep the ones it came with. Every field gets a value of its
// own, so a text stored in the wrong column is seen.
void TestArchive::stationTakesTheNewestConfiguration()
{
    FRESH_URL(m_backends, url);
    std::unique_ptr<Archive> a = openArchive(url);
    QVERIFY(a);
    ArchivedDownload first = downloadOf(kSerial, "Estacion Norte");
    first.user = "Servicio";
    ArchivedDownload second = downloadOf(kSerial, "Estacion Norte (traslado)");
    second.user = "Instituto";
    second.latitude = "34 40 S";
    second.longitude = "58 30 O";
    second.altitude = "30 m";
    second.intervalMinutes.reset(); // a base file read brings no interval
    QVERIFY(a->merge(first, m_first));
    QVERIFY(a->merge(second, m_second));
    // The first star opens the result and the second the optional in it. The station is copied
    // into s because the returned temporary is gone at the end of the statement.
    const StationInfo s = **a->station(kSerial);
    // Each text where it belongs: a location stored as the user would pass a check of one alone.
    QCOMPARE(s.location, QStringLiteral("Estacion Norte (traslado)"));
    QCOMPARE(s.user, QStringLiteral("Instituto"));
    QCOMPARE(s.latitude, QStringLiteral("34 40 S"));
    QCOMPARE(s.longitude, QStringLiteral("58 30 O"));
    QCOMPARE(s.altitude, QStringLiteral("30 m"));
    // The second download had no interval, and a missing one does not erase what is known: the 10
    // minutes of the first download stay.
    QCOMPARE(s.intervalMinutes, std::optional<int>(10));
    // The history of the configuration stays with the downloads.
    QCOMPARE(scalar(url, QStringLiteral("SELECT user_name FROM downloads ORDER BY id")).toString(),
             QStringLiteral("Servicio"));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM downloads WHERE location = 'Estacion Norte'")),
             qint64(1));
    // The offset from UTC is stored in minutes with its sign, so -180 stands for three hours
    // behind UTC.
    QCOMPARE(count(url, QStringLiteral("SELECT utc_offset_min FROM downloads ORDER BY id")), qint64(-180));
}

void TestArchive::exportIsTheCsvBody_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("evaporation");
    QTest::newRow("sqlite: plain model") << QStringLiteral("sqlite") << false;
    QTest::newRow("sqlite: evaporation model") << QStringLiteral("sqlite") << true;
    QTest::newRow("postgresql: plain model") << QStringLiteral("postgresql") << false;
    QTest::newRow("postgresql: evaporation model") << QStringLiteral("postgresql") << true;
}

// Holds the export against an independent source. The same memory is walked once with
// walkMemoria(), which writes the CSV body directly, and decoded once into records that go through
// the database. The two must agree byte for byte, so the columns have to give back the exact
// readings that were printed.
void TestArchive::exportIsTheCsvBody()
{
    FRESH_URL(m_backends, url);
    QFETCH(bool, evaporation);
    const QString serial = evaporation ? kEvapSerial : kSerial;
    const float nserie = SerialNumber::fromText(serial).value_or(SerialNumber()).decoderValue();
    const std::unique_ptr<Memoria> m = memoriaOf(simMemoryImage(simOptions(4000, evaporation)));
    // The body the window's CSV holds for this memory, decoded the way the download does.
    ProcesoState st;
    QByteArray body;
    // The walk appends to body and carries its progress in st, so both have to be fresh; what an
    // earlier walk left in them would end up in the comparison.
    walkMemoria(*m, kMemo, nserie, st, body, {}, {});
    const std::vector<DecodedRecord> records = decodeRecords(*m, kMemo, nserie);
    QCOMPARE(records.size(), std::size_t(4000));

    std::unique_ptr<Archive> a = openArchive(url);
    QVERIFY(a);
    QVERIFY(a->merge(downloadOf(serial), records));
    const auto exported = a->exportPeriod(serial, {}, {});
    QVERIFY2(exported, qPrintable(exported.error().text()));
    QCOMPARE(*exported, csvTitleLine(evaporation) + body);
}

// Covers the bounds of an export: both ends inclusive, either end open, a period between two
// records, and a serial without records. A period with nothing in it is no error and gives the
// title line alone.
void TestArchive::exportOfAPeriodIsInclusive()
{
    FRESH_URL(m_backends, url);
    std::unique_ptr<Archive> a = openArchive(url);
    QVERIFY(a);
    // Merged out of order: the export orders by time.
    QVERIFY(
        a->merge(downloadOf(kSerial), std::vector<DecodedRecord>(m_second.begin() + 1500, m_second.end())));
    QVERIFY(a->merge(downloadOf(kSerial), m_first));
    // The first merge brought records 1500 to 2999 and the second 0 to 999; this one fills the gap
    // of 500 between them. The rows were thus inserted in three groups, and only sorting by time
    // can give the lines in the order of m_second.
    QVERIFY(a->merge(downloadOf(kSerial), m_second));

    const QByteArray title = csvTitleLine(false);
    // From record 100 to record 2199, both included, makes 2100 lines. The range reaches into all
    // three groups of insertion.
    auto period = a->exportPeriod(kSerial, m_second[100].moment(), m_second[2199].moment());
    QVERIFY2(period, qPrintable(period.error().text()));
    QCOMPARE(*period, title + joinedLines(m_second, 100, 2199));
    // A bound given in another time spec names the same plain reading.
    QDateTime offsetFrom = m_second[2900].moment();
    // This keeps the date and time on the clock and only relabels the offset, as the next check
    // confirms. If the archive converted the bound to UTC, it would move by five hours, 60 records
    // at a step of 300 seconds.
    offsetFrom.setOffsetFromUtc(5 * 3600);
    QCOMPARE(offsetFrom.time(), m_second[2900].moment().time());
    QCOMPARE(*a->exportPeriod(kSerial, offsetFrom, {}), title + joinedLines(m_second, 2900, 2999));
    QCOMPARE(*a->exportPeriod(kSerial, {}, m_second[0].moment()), title + m_second[0].line);
    // Records 5 and 6 are 300 seconds apart, so this window opens one second after the first and
    // closes one second before the second, and holds no record.
    QCOMPARE(*a->exportPeriod(kSerial, m_second[5].moment().addSecs(1), m_second[6].moment().addSecs(-1)),
             title);
    QCOMPARE(*a->exportPeriod(QStringLiteral("04040404"), {}, {}), title);
    // Records 10 to 19 with both ends included are ten; periodRecords() keeps to the same bounds
    // as the export.
    QCOMPARE(a->periodRecords(kSerial, m_second[10].moment(), m_second[19].moment())->size(),
             std::size_t(10));
}

// The texts a logger sends are arbitrary bytes. They are kept in two forms: the raw bytes with
// each download, unchanged, and a readable text with the station. The test sends quotes and SQL
// through both paths and checks that they come back as data and that the tables are still there.
void TestArchive::loggerTextsKeepTheirBytes()
{
    FRESH_URL(m_backends, url);
    std::unique_ptr<Archive> a = openArchive(url);
    QVERIFY(a);
    // A NUL, line breaks, a terminal escape, a code point the code page leaves undefined, the degree sign
    // and the euro of Windows-1252, quotes, a backslash and SQL of its own.
    const QByteArray location =
        QByteArray("O'Higgins \"Sur\"\0\n\t\x1b[2J\x81\xba\x80\\'); DROP TABLE records; --   ", 52);
    // The byte arrays are built with an explicit length because of the NUL inside; without it the
    // text would end there and the bytes after it would not be tested.
    ArchivedDownload d = downloadOf(kSerial, location);
    d.user = QByteArray("'; DELETE FROM downloads; --\0", 29);
    d.latitude = "34\xba 36' 12\" S";
    d.csvFile = QStringLiteral("/home/o'brien/?.CSV");
    // The first round creates the station and the second updates it, so the same texts pass
    // through both statements. The second adds a download but no records, hence 1000 records and 2
    // downloads below.
    for (int round = 0; round < 2; ++round) {
        const ArchiveResult<MergeCounts> c = a->merge(d, m_first);
        QVERIFY2(c, qPrintable(c.error().text()));
    }
    const StationInfo s = **a->station(kSerial);
    QCOMPARE(s.records, qint64(1000));
    // Every control character replaced, the trailing blanks gone; the other characters as the code page has
    // them.
    QCOMPARE(s.location, QStringLiteral("O'Higgins \"Sur\"????[2J?º€\\'); DROP TABLE records; --"));
    // The NUL at the end of this text is dropped and not shown as a question mark, unlike the
    // control characters in the middle of the location.
    QCOMPARE(s.user, QStringLiteral("'; DELETE FROM downloads; --"));
    QCOMPARE(s.latitude, QStringLiteral("34º 36' 12\" S"));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM downloads")), qint64(2));
    // Read with a plain query and not through the archive, to see what the columns hold before the
    // archive turns it into text.
    QSqlQuery q(rawConnection(url));
    QVERIFY(q.exec(QStringLiteral("SELECT location_raw, user_raw, latitude_raw, csv_file FROM downloads")) &&
            q.next());
    QCOMPARE(q.value(0).toByteArray(), location);
    QCOMPARE(q.value(1).toByteArray(), d.user);
    QCOMPARE(q.value(2).toByteArray(), d.latitude);
    QCOMPARE(q.value(3).toString(), d.csvFile);
}

// Kills a process in the middle of its merge and checks that the archive is as it was before. A
// merge is one transaction: the batches already sent, the download row and the station's total
// become visible together at the commit or not at all.
void TestArchive::interruptedMergeLeavesTheArchiveAsBefore()
{
    FRESH_URL(m_backends, url);
    {
        std::unique_ptr<Archive> a = openArchive(url);
        QVERIFY(a);
        QVERIFY(a->merge(downloadOf(kSerial), m_first));
    }
    // A second program merges the longer download and is killed in the middle of it, its transaction open.
    QProcess child;
    child.start(QStringLiteral(ARCHIVE_MERGE_CHILD),
                {url, imagePath(3000), kSerial, QStringLiteral("--wait-after-batch"), QStringLiteral("8")});
    QVERIFY(child.waitForStarted());
    // The loop also ends when the helper has stopped running. A helper that fails at once is then
    // caught by the comparison of its output below, not after 30 seconds of waiting.
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 30000);
    // The helper reports the batch it has sent and then waits, so at this point its transaction is
    // known to be open with part of the 3000 records written.
    QCOMPARE(child.readLine().trimmed(), QByteArray("batch 8"));
    // Killed and not asked to end, so the helper gets no chance to roll back or close anything;
    // undoing the work is left to the database.
    child.kill();
    QVERIFY(child.waitForFinished());

    std::unique_ptr<Archive> a = openArchive(url);
    QVERIFY(a);
    QCOMPARE(a->stations()->front().records, qint64(1000));
    // Counted in the tables as well as read from the station: 1000 records and one download mean
    // that neither the batches nor the download row of the killed merge were kept.
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM records")), qint64(1000));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM downloads")), qint64(1));
    if (backend == QLatin1String("sqlite"))
        QCOMPARE(scalar(url, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    // The download merged again, whole.
    const ArchiveResult<MergeCounts> c = a->merge(downloadOf(kSerial), m_second);
    QVERIFY2(c, qPrintable(c.error().text()));
    QCOMPARE(c->added, 2000);
    QCOMPARE(c->alreadyArchived, 1000);
}

// Eight processes merge overlapping downloads of 500, 1000 and so on up to 4000 records. Whatever
// order the database gives them, the union is the longest download, so 4000 records are added in
// total and the rest are counted as known by one process or another.
void TestArchive::concurrentMergesKeepEveryRecordOnce()
{
    FRESH_URL(m_backends, url);
    // Creates the archive before the helpers start, so that they compete in merging and not in
    // creating the tables. The returned archive is closed again at the end of this statement.
    QVERIFY(openArchive(url));
    // Eight station PCs downloading the same logger at different moments merge at once.
    std::vector<std::unique_ptr<QProcess>> children;
    int total = 0;
    for (int k = 1; k <= 8; ++k) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(ARCHIVE_MERGE_CHILD), {url, imagePath(500 * k), kSerial});
        QVERIFY(p->waitForStarted());
        children.push_back(std::move(p));
        // Adds up to 500 times 36, 18000 records offered in all. With 4000 of them new, 14000 must
        // be reported as known.
        total += 500 * k;
    }
    int added = 0;
    int already = 0;
    for (auto &p : children) {
        // The processes may have to wait for one another's transactions, so the time allowed is
        // generous.
        QVERIFY(p->waitForFinished(120000));
        const QByteArray out = p->readAllStandardOutput();
        QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        const QList<QByteArray> words = out.trimmed().split(' ');
        // The helper prints three pairs of a word and a number. The second word is the number
        // added, the fourth the number already archived, and the sixth must be 0 in every process.
        QCOMPARE(words.size(), 6);
        added += words.at(1).toInt();
        already += words.at(3).toInt();
        QCOMPARE(words.at(5), QByteArray("0"));
    }
    QCOMPARE(added, 4000);
    QCOMPARE(already, total - 4000);
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM records")), qint64(4000));
    // The counts stored with the downloads must add up to the rows that exist. Two processes both
    // claiming the same record would push this sum above 4000.
    QCOMPARE(count(url, QStringLiteral("SELECT SUM(records_new) FROM downloads")), qint64(4000));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM conflicts")), qint64(0));
    // Each merge counted what the others had committed.
    QCOMPARE(count(url, QStringLiteral("SELECT records FROM stations")), qint64(4000));
}

// Takes the server away while a merge is open. The helper has to end with an error of its own
// instead of reporting success, and after the restart the archive must hold what it held before:
// 1000 records from one download.
void TestArchive::serverShutDownMidMergeArchivesNothing()
{
    PgServer *pg = m_backends.pg();
    if (!pg)
        QSKIP(qPrintable(m_backends.pgSkip()));
    const QString url = m_backends.freshUrl(QStringLiteral("postgresql"));
    QVERIFY(!url.isEmpty());
    {
        std::unique_ptr<Archive> a = openArchive(url);
        QVERIFY(a);
        QVERIFY(a->merge(downloadOf(kSerial), m_first));
    }
    QProcess child;
    child.start(QStringLiteral(ARCHIVE_MERGE_CHILD),
                {url, imagePath(3000), kSerial, QStringLiteral("--wait-after-batch"), QStringLiteral("3")});
    QVERIFY(child.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 30000);
    QCOMPARE(child.readLine().trimmed(), QByteArray("batch 3"));
    // The test's own connection is closed before the server goes down, so the queries after the
    // restart do not run over a connection the shutdown has cut.
    closeRawConnection(url);
    QString error;
    QVERIFY2(pg->stop(&error), qPrintable(error));
    // A failed check returns from the test at once, with the server still stopped. The guard
    // starts it again in that case, since later tests use the same server; after the regular
    // restart below it finds the server running and does nothing.
    const auto restart = qScopeGuard([pg] {
        if (!pg->running())
            pg->restart(nullptr);
    });
    // The line break is what the waiting helper reads; it goes on with its merge and only now
    // finds that the server is gone.
    child.write("\n");
    QVERIFY(child.waitForFinished(60000));
    // The exit code and the single line on stderr are what a calling script sees, so both are
    // fixed here, along with the opening words of the message.
    QCOMPARE(child.exitCode(), 6);
    const QByteArray stderrText = child.readAllStandardError();
    QCOMPARE(stderrText.count('\n'), 1);
    QVERIFY2(stderrText.startsWith("no se puede conectar con el archivo histórico: "),
             stderrText.constData());
    QVERIFY(!stderrText.contains(qgetenv("PGPASSWORD")));

    QVERIFY2(pg->restart(&error), qPrintable(error));
    std::unique_ptr<Archive> a = openArchive(url);
    QVERIFY(a);
    QCOMPARE(a->stations()->front().records, qint64(1000));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM downloads")), qint64(1));
}

// Fills an empty database with an archive of schema version 2 from a recorded dump. A failed check
// ends only this function; the calling test goes on to its own checks, but it is still counted as
// failed.
void TestArchive::loadDump(const QString &url, const QString &backend)
{
    const QString dump = QStringLiteral(ARCHIVE_TEST_DATA "/archive-v2.%1.sql").arg(backend);
    const QStringList statements = dumpStatements(dump);
    // An unreadable file gives no statements at all. The limit also catches a dump that is cut
    // short, before the tests look for records that were not loaded.
    QVERIFY2(statements.size() > 100, qPrintable(dump));
    {
        // The query lives in a block of its own so that it is gone before the connection is
        // closed; Qt does not allow a connection to be removed while a query still uses it.
        QSqlQuery q(rawConnection(url));
        for (const QString &statement : statements)
            QVERIFY2(q.exec(statement), qPrintable(statement.left(200) + u' ' + q.lastError().text()));
    }
    // pg_dump's own session settings (an empty search_path) end with the connection.
    closeRawConnection(url);
}

// Opens an archive of schema version 2 and checks that the conversion loses nothing: stations,
// texts, CSV lines, readings, the counts of each download and the recorded conflict. It then
// merges into the converted archive, because data may read well and still not be recognised as
// known.
void TestArchive::version2ArchiveIsBroughtForward()
{
    FRESH_URL(m_backends, url);
    loadDump(url, backend);
    QCOMPARE(count(url, QStringLiteral("SELECT version FROM schema_version")), qint64(2));

    std::unique_ptr<Archive> a = openArchive(url);
    QVERIFY(a);
    QCOMPARE(a->schemaVersion(), kSchemaVersion);
    // The downloads as the dump's program made them: 150 then 200 records of 02080157 with a conflict, and
    // 100 of the evaporation model 02080050.
    const std::vector<DecodedRecord> plain =
        simRecords({"--records", "200", "--serial", "02080157"}, 2080157);
    const std::vector<DecodedRecord> evap =
        simRecords({"--records", "100", "--evaporation", "--serial", "02080050"}, 2080050);
    const auto stations = a->stations();
    QVERIFY2(stations, qPrintable(stations.error().text()));
    QCOMPARE(stations->size(), std::size_t(2));
    // The list is ordered by serial, so 02080050 comes before 02080157.
    const StationInfo &e = stations->at(0);
    const StationInfo &n = stations->at(1);
    QCOMPARE(e.serial, kEvapSerial);
    QCOMPARE(e.records, qint64(100));
    QCOMPARE(e.location, QStringLiteral("O'Higgins \"Sur\""));
    QCOMPARE(e.user, QStringLiteral("INTA"));
    QCOMPARE(e.altitude, QStringLiteral("sin dato"));
    QCOMPARE(n.serial, kSerial);
    // The dump's downloads of 150 and then 200 records overlap, so the station has 200 records and
    // not 350; the second download accounts for 50 new ones, which is checked below.
    QCOMPARE(n.records, qint64(200));
    QCOMPARE(n.conflicts, qint64(1));
    QCOMPARE(n.location, QStringLiteral("Estacion Norte (nueva)"));
    QCOMPARE(n.user, QStringLiteral("Servicio Meteorologico"));
    QCOMPARE(n.latitude, QStringLiteral("34 36 12 S"));
    QCOMPARE(n.first, plain.front().moment());
    QCOMPARE(n.last, plain.back().moment());
    QCOMPARE(n.stepSeconds, 300);
    // The interval is absent for this converted station, and it must read as unknown, not as zero.
    QVERIFY(!n.intervalMinutes);

    // Every record renders its CSV line again, and its readings are the decoder's, exactly.
    QCOMPARE(*a->exportPeriod(kSerial, {}, {}), csvTitleLine(false) + joinedLines(plain, 0, 199));
    QCOMPARE(*a->exportPeriod(kEvapSerial, {}, {}), csvTitleLine(true) + joinedLines(evap, 0, 99));
    const auto readings = a->readings(kEvapSerial, {}, {});
    QVERIFY2(readings, qPrintable(readings.error().text()));
    QCOMPARE(readings->size(), evap.size());
    for (std::size_t i = 0; i < evap.size(); ++i) {
        const Readings &r = (*readings)[i];
        // The archive gives doubles and the decoder floats, which differ in their last digits.
        // Scaled and rounded they are compared as whole numbers: 21.37 as a float is about
        // 21.3700008, and both sides become 2137. The factor is 100 where two decimals count and
        // 10 where one does.
        QCOMPARE(qRound64(r.tempC * 100), qRound64(double(evap[i].temperatura) * 100));
        QCOMPARE(qRound64(r.pressureKpa * 10), qRound64(double(evap[i].presion) * 10));
        QCOMPARE(qRound64(r.rainMm * 10), qRound64(double(evap[i].lluvia) * 10));
        QVERIFY(r.evaporationMm);
        QCOMPARE(qRound64(*r.evaporationMm * 100), qRound64(double(evap[i].evaporacion) * 100));
    }
    // The logger's texts as their bytes, the counts of each download kept.
    QCOMPARE(scalar(url, QStringLiteral("SELECT location_raw FROM downloads WHERE id = 4")).toByteArray(),
             QByteArray("O'Higgins \"Sur\""));
    QCOMPARE(scalar(url, QStringLiteral("SELECT user_raw FROM downloads WHERE id = 1")).toByteArray(),
             QByteArray("Servicio Meteorologico     "));
    QCOMPARE(count(url, QStringLiteral("SELECT records_new FROM downloads WHERE id = 2")), qint64(50));
    QCOMPARE(count(url, QStringLiteral("SELECT conflicts_new FROM downloads WHERE id = 3")), qint64(1));
    // Tables with this suffix belong to the conversion; one left behind would mean that it did not
    // finish its work.
    for (const QString &table : rawConnection(url).tables())
        QVERIFY2(!table.endsWith(QLatin1String("_v2")), qPrintable(table));

    // Merging after the conversion: what is there is known, the conflict that the old program set apart too.
    ArchiveResult<MergeCounts> c = a->merge(downloadOf(kSerial), plain);
    QVERIFY2(c, qPrintable(c.error().text()));
    QCOMPARE(c->added, 0);
    QCOMPARE(c->alreadyArchived, 200);
    std::vector<DecodedRecord> third = plain;
    // Builds the conflicting record of the dump again: record 20 with its pressure raised by 0.9
    // and the matching raw byte changed. It must be recognised as known, so the conversion has to
    // carry the conflicts over in a form that new merges still compare equal.
    third[20].presion += 0.9f;
    third[20].raw[18] ^= 1;
    c = a->merge(downloadOf(kSerial), third);
    QVERIFY2(c, qPrintable(c.error().text()));
    QVERIFY(c->conflicts.empty());
    // The dump ends with download 4, and the two merges above take 5 and 6. A counter not brought
    // along by the conversion would start again at numbers already in use.
    QCOMPARE(c->conflictsKnown, 1);
    // New downloads get numbers after the old ones.
    QCOMPARE(count(url, QStringLiteral("SELECT MAX(id) FROM downloads")), qint64(6));
    a.reset();
    // Opening a second time must find the current version and leave the archive as it is; the
    // conversion happens once.
    a = openArchive(url);
    QVERIFY(a);
    QCOMPARE(a->schemaVersion(), kSchemaVersion);
}

// Builds a version 1 archive by hand, with its columns as they were: the serial a plain number, a
// text column for the user and one for the location, and no latitude. Opening it has to pass
// through to the current schema, where the number 2080157 is found as the station 02080157.
void TestArchive::version1ArchiveIsBroughtForward()
{
    FRESH_URL(m_backends, url);
    const bool pg = backend == QLatin1String("postgresql");
    {
        // An archive as the first version of the program left it, with one download of one record.
        QSqlQuery q(rawConnection(url));
        // The columns that records and conflicts have in common, ending in a comma so that they
        // fit into the middle of both statements. Only the type of the raw bytes depends on the
        // database: BYTEA in PostgreSQL, BLOB in SQLite.
        const QString values =
            QStringLiteral("evaporation SMALLINT NOT NULL, humedad REAL NOT NULL, temperatura REAL NOT NULL, "
                           "direccion REAL NOT"
                           " NULL, direccion_nombre TEXT NOT NULL, velocidad REAL NOT NULL, radiacion REAL "
                           "NOT NULL, presion"
                           " REAL NOT NULL, lluvia REAL NOT NULL, evaporacion REAL, raw %1 NOT NULL,")
                .arg(pg ? QStringLiteral("BYTEA") : QStringLiteral("BLOB"));
        // The order matters: the version row needs its table, records and conflicts refer to
        // downloads, and the download has to exist before the record inserted further down points
        // to it.
        for (const QString &statement :
             {QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
              QStringLiteral("INSERT INTO schema_version (version) VALUES (1)"),
              QStringLiteral(
                  "CREATE TABLE downloads (id %1, serial BIGINT NOT NULL, downloaded_at TEXT NOT NULL,"
                  " port TEXT NOT NULL, csv_file TEXT NOT NULL, rgt_file TEXT NOT NULL,"
                  " usuario TEXT NOT NULL, ubicacion TEXT NOT NULL)")
                  .arg(pg ? QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                          : QStringLiteral("INTEGER PRIMARY KEY")),
              QStringLiteral(
                  "CREATE TABLE records (serial BIGINT NOT NULL, moment BIGINT NOT NULL, %1 download_id"
                  " BIGINT NOT NULL REFERENCES downloads (id), PRIMARY KEY (serial, moment))%2")
                  .arg(values, pg ? QString() : QStringLiteral(" WITHOUT ROWID")),
              QStringLiteral(
                  "CREATE TABLE conflicts (serial BIGINT NOT NULL, moment BIGINT NOT NULL, %1 download_id"
                  " BIGINT NOT NULL REFERENCES downloads (id), UNIQUE (serial, moment, raw))")
                  .arg(values),
              QStringLiteral(
                  "INSERT INTO downloads (id, serial, downloaded_at, port, csv_file, rgt_file, usuario,"
                  " ubicacion) VALUES (1, 2080157, '2016-09-01T08:00:00', 'COM1', 'a.CSV', 'a.rgt',"
                  " 'Servicio', 'Antigua')")})
            QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
        const DecodedRecord &r = m_first.front();
        QVERIFY(q.prepare(
            QStringLiteral("INSERT INTO records (serial, moment, evaporation, humedad, temperatura,"
                           " direccion, direccion_nombre, velocidad, radiacion, presion, lluvia,"
                           " evaporacion, raw, download_id) VALUES (?,?,0,?,?,?,?,?,?,?,?,NULL,?,1)")));
        // Bound by position, so the order must follow the question marks: serial, time, the eight
        // readings and the 32 raw bytes, eleven values in all. The evaporation flag, the missing
        // evaporation and the download id are written into the statement itself.
        for (const QVariant &v : {QVariant(2080157), QVariant(r.moment().toSecsSinceEpoch()),
                                  QVariant(r.humedad), QVariant(r.temperatura), QVariant(r.direccion),
                                  QVariant(QString::fromLatin1(r.nombreDireccion)), QVariant(r.velocidad),
                                  QVariant(r.radiacion), QVariant(r.presion), QVariant(r.lluvia),
                                  QVariant(QByteArray(reinterpret_cast<const char *>(r.raw.data()), 32))})
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        // Inserting a row with its id given does not move PostgreSQL's identity sequence. Setting
        // it to 1 makes 2 the next id; otherwise the next download would ask for id 1 again and
        // fail on the primary key. SQLite needs nothing of the kind.
        if (pg)
            QVERIFY(q.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('downloads', 'id'), 1)")));
    }
    std::unique_ptr<Archive> a = openArchive(url);
    QVERIFY(a);
    QCOMPARE(a->schemaVersion(), kSchemaVersion);
    const StationInfo s = **a->station(kSerial);
    QCOMPARE(s.records, qint64(1));
    QCOMPARE(s.location, QStringLiteral("Antigua"));
    // Version 1 had no column for the latitude, so it comes out empty after the conversion.
    QCOMPARE(s.latitude, QString());
    QCOMPARE(*a->exportPeriod(kSerial, {}, {}), csvTitleLine(false) + m_first.front().line);
    const ArchiveResult<MergeCounts> c = a->merge(downloadOf(kSerial), m_first);
    QVERIFY2(c, qPrintable(c.error().text()));
    // The one record converted is the first of m_first. Of the 1000 merged, 999 are new and this
    // one is recognised, so its readings survived the conversion exactly; a rounding error would
    // have made it a conflict.
    QCOMPARE(c->added, 999);
    QCOMPARE(c->alreadyArchived, 1);
}

// Read access forbids merging, not the conversion of an older schema. The version is checked
// through the archive and again in the table, to see that the change was really stored and not
// only made up for in memory.
void TestArchive::readerBringsAnOlderArchiveForward()
{
    FRESH_URL(m_backends, url);
    loadDump(url, backend);
    // Read access: the archive is converted once, then read as any other.
    std::unique_ptr<Archive> a = openArchive(url, Archive::Access::Read);
    QVERIFY(a);
    QCOMPARE(a->schemaVersion(), kSchemaVersion);
    QCOMPARE(a->stations()->size(), std::size_t(2));
    QCOMPARE(count(url, QStringLiteral("SELECT version FROM schema_version")), qint64(kSchemaVersion));
}

// The ReadUnchanged access has to refuse an older archive, tell the user which command converts
// it, and leave the stored version alone. Once a reader with ordinary Read access has converted
// the archive, the same access opens it.
void TestArchive::unchangingReaderRefusesAnOlderArchive()
{
    FRESH_URL(m_backends, url);
    loadDump(url, backend);
    const qint64 version = count(url, QStringLiteral("SELECT version FROM schema_version"));
    QVERIFY(version < kSchemaVersion);
    // The web service's reader writes nothing, not even the conversion every other reader makes.
    const ArchiveResult<std::unique_ptr<Archive>> refused =
        Archive::open(*parseArchiveUrl(url, nullptr), Archive::Access::ReadUnchanged);
    QVERIFY(!refused);
    QCOMPARE(refused.error().kind, ArchiveError::Kind::OlderSchema);
    QVERIFY2(refused.error().text().contains(QStringLiteral("telelog-cli archive stats")),
             qPrintable(refused.error().text()));
    // The version is read again after the refusal: an attempt that converted first and then
    // reported an error would be caught here.
    QCOMPARE(count(url, QStringLiteral("SELECT version FROM schema_version")), version);
    QVERIFY(openArchive(url, Archive::Access::Read));
    const ArchiveResult<std::unique_ptr<Archive>> opened =
        Archive::open(*parseArchiveUrl(url, nullptr), Archive::Access::ReadUnchanged);
    QVERIFY2(opened, qPrintable(opened.error().text()));
    QCOMPARE((*opened)->stations()->size(), std::size_t(2));
}

// An archive of a schema this program does not know is refused with each kind of access, reading
// included, since its tables may mean something else. Version 99 is written into an otherwise
// valid archive, so the version is the only thing that can cause the refusal.
void TestArchive::newerSchemaIsRefused()
{
    FRESH_URL(m_backends, url);
    QVERIFY(openArchive(url));
    QSqlQuery q(rawConnection(url));
    QVERIFY(q.exec(QStringLiteral("UPDATE schema_version SET version = 99")));
    QString error;
    const std::optional<ArchiveTarget> t = parseArchiveUrl(url, &error);
    for (Archive::Access access :
         {Archive::Access::Create, Archive::Access::Read, Archive::Access::ReadUnchanged}) {
        const ArchiveResult<std::unique_ptr<Archive>> a = Archive::open(*t, access);
        QVERIFY(!a);
        QCOMPARE(a.error().kind, ArchiveError::Kind::NewerSchema);
        QVERIFY2(
            a.error().text().startsWith(QStringLiteral("el archivo histórico es de una versión más nueva del "
                                                       "programa: esquema 99")),
            qPrintable(a.error().text()));
    }
}

void TestArchive::anotherProgramsFileIsRefusedAndLeftAlone_data()
{
    QTest::addColumn<QByteArray>("sql"); // empty: the file holds text
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("another program's SQLite file")
        << QByteArray("CREATE TABLE contacts (name TEXT)") << QByteArray();
    QTest::newRow("a table of the same name as ours")
        << QByteArray("CREATE TABLE records (anything TEXT)") << QByteArray();
    QTest::newRow("a text file") << QByteArray()
                                 << QByteArray("esto no es\nuna base de datos\n").repeated(200);
}

// Points the archive at a file that belongs to something else and compares its bytes before and
// after. Create access is tried as well, as it is the one entitled to make tables and so the one
// that could do damage.
void TestArchive::anotherProgramsFileIsRefusedAndLeftAlone()
{
    QFETCH(QByteArray, sql);
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("otro.sqlite"));
    if (!sql.isEmpty()) {
        {
            // The connection has a name of its own, and db and q sit in an inner block: both must
            // be destroyed before removeDatabase(), which otherwise warns that the connection is
            // still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QString::fromLatin1(sql)));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 29 bytes repeated 200 times give 5800, well beyond the 100 bytes of an SQLite header, so
        // the file is rejected for its content and not for being empty or short.
        f.write(text);
    }
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray content = before.readAll();
    before.close();
    for (Archive::Access access : {Archive::Access::Create, Archive::Access::Read}) {
        const ArchiveResult<std::unique_ptr<Archive>> a =
            Archive::open(*parseArchiveUrl(path, nullptr), access);
        QVERIFY(!a);
        QCOMPARE(a.error().kind, ArchiveError::Kind::NotAnArchive);
        QVERIFY2(a.error().text().startsWith(QStringLiteral("no es un archivo histórico de TeleLog")),
                 qPrintable(a.error().text()));
    }
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), content);
    // Switching the file to write-ahead logging before looking at what it holds would create this
    // companion file.
    QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
}

// The counterpart on the server. There the database may be shared, so what counts is a clash of
// names: a foreign table called records is a reason to refuse, a table called contacts is not.
void TestArchive::anotherProgramsTablesOnTheServer()
{
    if (!m_backends.pg())
        QSKIP(qPrintable(m_backends.pgSkip()));
    // A database another program keeps its own "records" in is refused and left alone.
    const QString taken = m_backends.freshUrl(QStringLiteral("postgresql"));
    QVERIFY(!taken.isEmpty());
    {
        QSqlQuery q(rawConnection(taken));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE records (anything TEXT)")));
    }
    const ArchiveResult<std::unique_ptr<Archive>> refused =
        Archive::open(*parseArchiveUrl(taken, nullptr), Archive::Access::Create);
    QVERIFY(!refused);
    QCOMPARE(refused.error().kind, ArchiveError::Kind::NotAnArchive);
    // Still one table, the foreign one, so the refusal came before any table of the archive was
    // created.
    QCOMPARE(count(taken, QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema ="
                                         " 'public'")),
             qint64(1));
    // A database shared with tables of other names takes the archive's beside them.
    const QString shared = m_backends.freshUrl(QStringLiteral("postgresql"));
    {
        QSqlQuery q(rawConnection(shared));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE contacts (name TEXT)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO contacts VALUES ('Ana')")));
    }
    std::unique_ptr<Archive> a = openArchive(shared);
    QVERIFY(a);
    QVERIFY(a->merge(downloadOf(kSerial), m_first));
    QCOMPARE(scalar(shared, QStringLiteral("SELECT name FROM contacts")).toString(), QStringLiteral("Ana"));
}

// Opening for reading must report a missing archive and create nothing. The address is chosen by
// hand because the cases differ: for SQLite neither the file nor its folders exist, while for
// PostgreSQL the database is there but empty.
void TestArchive::readersNeverCreateAnArchive()
{
    QFETCH(QString, backend);
    QString url;
    if (backend == QLatin1String("sqlite")) {
        url = m_backends.path(QStringLiteral("no/existe/archive.sqlite"));
    } else {
        url = m_backends.freshUrl(backend);
        if (url.isEmpty())
            QSKIP(qPrintable(m_backends.pgSkip()));
    }
    const ArchiveResult<std::unique_ptr<Archive>> a =
        Archive::open(*parseArchiveUrl(url, nullptr), Archive::Access::Read);
    QVERIFY(!a);
    QCOMPARE(a.error().kind, ArchiveError::Kind::Missing);
    QVERIFY2(a.error().text().startsWith(QStringLiteral("no existe el archivo histórico: ")),
             qPrintable(a.error().text()));
    if (backend == QLatin1String("sqlite")) {
        QVERIFY2(a.error().text().endsWith(url), qPrintable(a.error().text()));
        // Looks for the outermost folder of the path, so that folders created on the way to the
        // file would be noticed too.
        QVERIFY(!QFileInfo::exists(m_backends.path(QStringLiteral("no"))));
    } else {
        QCOMPARE(
            count(url, QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema ="
                                      " 'public'")),
            qint64(0));
    }
}

// A folder is refused at two points. An address ending in a slash already fails in
// parseArchiveUrl(); a name without the slash passes there and is found to be a folder only when
// the archive is opened.
void TestArchive::aFolderIsNoArchive()
{
    QString error;
    QVERIFY(!parseArchiveUrl(m_backends.path(QStringLiteral("carpeta/")), &error));
    QVERIFY2(error.contains(QLatin1String("carpeta")), qPrintable(error));
    QVERIFY(!parseArchiveUrl(QStringLiteral("sqlite:/var/lib/telelog/"), &error));
    QVERIFY(!QFileInfo::exists(m_backends.path(QStringLiteral("carpeta"))));
    // An existing folder named as the archive.
    QVERIFY(QDir().mkpath(m_backends.path(QStringLiteral("es_carpeta"))));
    for (Archive::Access access : {Archive::Access::Create, Archive::Access::Read}) {
        const ArchiveResult<std::unique_ptr<Archive>> a =
            Archive::open(*parseArchiveUrl(m_backends.path(QStringLiteral("es_carpeta")), &error), access);
        QVERIFY(!a);
        QCOMPARE(a.error().kind, ArchiveError::Kind::NotAnArchive);
    }
    // The refusal must not have left a file inside the folder either.
    QVERIFY(QDir(m_backends.path(QStringLiteral("es_carpeta"))).isEmpty());
}

void TestArchive::readerMayNotMerge()
{
    FRESH_URL(m_backends, url);
    // The archive has to be created first, because the reader opened next cannot create one.
    QVERIFY(openArchive(url));
    std::unique_ptr<Archive> reader = openArchive(url, Archive::Access::Read);
    QVERIFY(reader);
    const ArchiveResult<MergeCounts> c = reader->merge(downloadOf(kSerial), m_first);
    QVERIFY(!c);
    QCOMPARE(c.error().kind, ArchiveError::Kind::ReadOnly);
    CollectionRun run;
    run.station = QStringLiteral("Norte");
    run.started = run.ended = QDateTime(QDate(2024, 1, 1), QTime(3, 0));
    // Recording a collection writes to the archive just as a merge does, so it is refused with the
    // same kind of error. The run is complete enough that nothing but the access stands in its
    // way.
    QCOMPARE(reader->recordCollection(run).error().kind, ArchiveError::Kind::ReadOnly);
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM records")), qint64(0));
}

void TestArchive::sqliteArchiveIsCreatedInWalMode()
{
    // Neither folder exists yet: with Create access the path to the file is made as well, unlike
    // in readersNeverCreateAnArchive().
    const QString url = m_backends.path(QStringLiteral("nueva/carpeta/archive.sqlite"));
    QVERIFY(openArchive(url));
    QVERIFY(QFile::exists(url));
    // Asked over a second connection, after the archive was closed. Write-ahead logging is a
    // property stored in the SQLite file, so it holds for whoever opens it next.
    QCOMPARE(scalar(url, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

// Records three runs of two stations and asks for the last one of each. They lie around the change
// to summer time, when clock times mislead: the runs must be ordered by the moment they took place
// and still come back with the offset they were recorded in.
void TestArchive::collectionRuns()
{
    FRESH_URL(m_backends, url);
    std::unique_ptr<Archive> a = openArchive(url);
    QVERIFY(a);
    // 01:50 at one hour ahead of UTC is 00:50 UTC. The second run of the same station starts at
    // 03:55 at two hours ahead, 01:55 UTC, so 65 minutes lie between them although the clock moved
    // by 125.
    const QDateTime start(QDate(2024, 3, 31), QTime(1, 50), Qt::OffsetFromUTC, 3600);
    CollectionRun norte;
    norte.station = QStringLiteral("Norte");
    norte.serial = kSerial;
    norte.port = QStringLiteral("/dev/ttyUSB0");
    norte.started = start;
    norte.ended = start.addSecs(95);
    norte.recordsNew = 144;
    norte.recordsDuplicate = 3888;
    norte.clockDriftS = -7;
    // No serial is set: a run in which no logger answered cannot know one, and it must be stored
    // and read back as empty.
    CollectionRun sur;
    sur.station = QStringLiteral("Sur");
    sur.port = QStringLiteral("tcp://192.0.2.7:4001");
    sur.started = start.addSecs(120);
    sur.ended = start.addSecs(135);
    sur.outcome = CollectionRun::Outcome::Failed;
    // The NUL is appended as a QChar, as in a literal it would cut the text short. On reading it
    // has become a question mark, and the words after it are still there.
    sur.error = QStringLiteral("ningún registrador respondió") + QChar(0) + QStringLiteral(" al sondeo");
    // After the change to summer time, the same night: the later run is the last.
    CollectionRun norteAgain = norte;
    norteAgain.started = QDateTime(QDate(2024, 3, 31), QTime(3, 55), Qt::OffsetFromUTC, 7200);
    norteAgain.ended = norteAgain.started.addSecs(10);
    norteAgain.outcome = CollectionRun::Outcome::Interrupted;
    norteAgain.recordsNew = 0;
    norteAgain.recordsDuplicate = 0;
    norteAgain.recordsConflicting = 2;
    norteAgain.clockDriftS.reset();
    for (const CollectionRun &run : {norte, sur, norteAgain}) {
        const ArchiveResult<qint64> id = a->recordCollection(run);
        QVERIFY2(id, qPrintable(id.error().text()));
    }
    const auto last = a->lastCollections();
    QVERIFY2(last, qPrintable(last.error().text()));
    // Three runs are stored but only two stations exist; the earlier run of Norte gives way to the
    // later one.
    QCOMPARE(last->size(), std::size_t(2));
    const CollectionRun &n = last->at(0);
    QCOMPARE(n.station, QStringLiteral("Norte"));
    QCOMPARE(n.serial, kSerial);
    QCOMPARE(n.outcome, CollectionRun::Outcome::Interrupted);
    QCOMPARE(n.started, norteAgain.started);
    // Checked on its own because two QDateTime values are equal when they name the same moment,
    // whatever their offsets. The comparison above would pass even if the offset had been lost.
    QCOMPARE(n.started.offsetFromUtc(), 7200);
    QCOMPARE(n.ended, norteAgain.ended);
    QCOMPARE(n.recordsConflicting, 2);
    // The later run had no clock drift, so none may appear; the -7 of the earlier run must not be
    // carried over.
    QVERIFY(!n.clockDriftS);
    const CollectionRun &s = last->at(1);
    QCOMPARE(s.station, QStringLiteral("Sur"));
    QCOMPARE(s.serial, QString());
    QCOMPARE(s.port, sur.port);
    QCOMPARE(s.outcome, CollectionRun::Outcome::Failed);
    QCOMPARE(s.error, QStringLiteral("ningún registrador respondió? al sondeo"));
    QCOMPARE(s.started, sur.started);
    // The earlier run remains in the table with its own values; lastCollections() only selects,
    // and a new run does not overwrite an old one.
    QCOMPARE(count(url, QStringLiteral("SELECT clock_drift_s FROM collections WHERE id = 1")), qint64(-7));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM collections")), qint64(3));
}

// Runs the tests with a QCoreApplication and no window system, so they also work on a machine
// without a display.
QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
