// SPDX-License-Identifier: GPL-3.0-or-later
// opstest.h uses SerialChannel without including it.
#include "link/serialchannel.h"

#include "opstest.h"
#include "archive/archive.h"
#include "data/basefilecopy.h"
#include "data/csvexport.h"
#include "data/memorywalk.h"
#include "data/rawimage.h"
#include "data/recordfixture.h"
#include "data/serialnumber.h"
#include "ops/basefile.h"
#include "ops/downloadexport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kPath = QStringLiteral("/datos/Estacion Norte 7_9_2016.CSV");
const QString kRgtPath = QStringLiteral("/datos/Estacion Norte 7_9_2016.rgt");
// As a float this whole number is exact, being below 16,777,216. It is the same number as the text
// "02080157" used for the archive key, without the leading zero.
constexpr float kSerial = 2080157;

// Packs two decimal digits into one byte, so 59 becomes 5 * 16 + 9 = 0x59. Holds for 0 to 99.
quint8 bcd(int v)
{
    return quint8((v / 10) * 16 + v % 10);
}

// A record every minute from 10:00 of 1 September 2016 on, with a temperature that changes by the minute.
Record sample(int minute)
{
    Record r;
    // Field 0 is hour, minute, second, day, month and year, in BCD. Minute 125 gives 0x12 0x05
    // 0x00 0x01 0x09 0x16. Appending char by char keeps the zero bytes, and minutes below 840 stay
    // within the same day.
    r.set(0, QByteArray() + char(bcd(10 + minute / 60)) + char(bcd(minute % 60)) + char(0) + char(0x01) +
                 char(0x09) + char(0x16));
    // The low byte runs from 0 to 249 and then starts again, so minutes 0 and 250 share a
    // temperature but differ in time.
    r.set(10, QByteArray() + char(0x02) + char(minute % 250));
    return r;
}

// A window set up as after reading a logger: filled memoria, serial number, station texts and an
// archive in a temporary folder. Tests change what they need and then call download() or click the
// base file button.
struct ArchiveFixture : OpsTest
{
    // The folder belongs to the fixture and goes with it, so no archive carries over from one test
    // to the next.
    QTemporaryDir dir;
    QString url;

    // Passing 0 leaves memoria at 0xFF throughout, with no records in it.
    explicit ArchiveFixture(int records = 300)
    {
        url = dir.filePath(QStringLiteral("archive.sqlite"));
        w->setArchiveSettings({true, url});
        st().memo = kMemo;
        st().Nserie = kSerial;
        // The serial number of the configuration read: the archive's key.
        st().serial = *SerialNumber::fromText(QStringLiteral("02080157"));
        st().memoria.fill(0xFF);
        // Two records share a row, starting at row 6: record 0 goes to row 6, place 0, and record
        // 299 to row 155, place 1.
        for (int i = 0; i < records; ++i)
            putRecord(st().memoria, 6 + i / 2, i % 2, sample(i));
        w->Text2->setText(QStringLiteral("Servicio"));
        w->Text3->setText(QStringLiteral("Estacion Norte"));
        w->Text4->setText(QStringLiteral("34' 35\" S"));
    }

    // Runs one export. The single reply names the CSV; the .rgt path is never asked for. Replies
    // are set again here so that a test can download more than once.
    void download()
    {
        fake.dialogs.replies = {kPath};
        generargt(*w);
    }

    // Opens the archive for reading, apart from the window's own use of it. Gives null when it
    // cannot be opened, so callers check the pointer first.
    std::unique_ptr<Archive> archive()
    {
        QString error;
        ArchiveResult<std::unique_ptr<Archive>> a =
            Archive::open(*parseArchiveUrl(url, &error), Archive::Access::Read);
        return a ? std::move(*a) : nullptr;
    }

    // Decodes the current memoria into CSV lines, without the title line, as the expected value
    // for exports. The decoder is new on each call, so nothing is carried over from an earlier
    // walk.
    QByteArray csvBody() const
    {
        ProcesoState decoder;
        QByteArray body;
        walkMemoria(w->state().memoria, kMemo, kSerial, decoder, body, {}, {});
        return body;
    }

    // Picks the archive's lines out of the trace, in order. The trace keeps growing over several
    // downloads, so tests of a later download look at the last lines or count from the first.
    QStringList archiveLines() const
    {
        QStringList out;
        for (const QString &line : w->traceLines())
            if (line.startsWith(QLatin1String("historico: ")))
                out << line;
        return out;
    }
};

} // namespace

// After a download's CSV the window keeps the raw image beside it and merges the records into the station's
// archive; the trace tells how many were new. The operator sees and answers exactly what he did before.
class TestArchiveStep : public QObject
{
    Q_OBJECT
private slots:
    void rawImageBesideTheCsv();
    void rawImageReadsBackAsTheSameRecords();
    void downloadsAreMergedAndCounted();
    void conflictGoesToTheTrace();
    void rawImageWriteFailsLikeTheCsv();
    void csvWriteFailureArchivesNothing();
    void archivingTurnedOff();
    void noSerialNumberNoArchive();
    void archiveFailureStaysInTheTrace();
    void baseFileIsMerged();
};

void TestArchiveStep::rawImageBesideTheCsv()
{
    ArchiveFixture t;
    t.download();
    QVERIFY(t.fake.files.files.contains(kPath));
    const QByteArray image = t.fake.files.files.value(kRgtPath);
    // 4096 rows of 64 bytes.
    QCOMPARE(image.size(), qsizetype(262144));
    QCOMPARE(image, downloadImage(t.st().memoria));
    // The usual closing question is the only message: writing the raw image adds none.
    QCOMPARE(t.fake.messages.texts(), QStringList{QStringLiteral("Desea Abrir Archivo")});
}

void TestArchiveStep::rawImageReadsBackAsTheSameRecords()
{
    ArchiveFixture t;
    // Archiving is off in both windows, so this test depends on the two files alone.
    t.w->setArchiveSettings({false, {}});
    t.download();
    const QByteArray csv = t.fake.files.files.value(kPath);

    // The base file read into a window that has only ever seen it.
    ArchiveFixture other(0);
    other.w->setArchiveSettings({false, {}});
    other.fake.files.files.insert(kRgtPath, t.fake.files.files.value(kRgtPath));
    other.fake.dialogs.replies = {kRgtPath};
    other.w->baseFile().click();
    QCOMPARE(other.fake.messages.texts(), QStringList{QStringLiteral("El archivo se proceso con exito")});
    const QByteArray body = other.csvBody();
    // One line per record. Without this count an empty body would pass the check below, as any
    // text contains it.
    QCOMPARE(body.count('\n'), 300);
    // The CSV may hold other text around the table, hence a search and not an equality.
    QVERIFY(csv.contains(csvTitleLine(false) + body));
}

void TestArchiveStep::downloadsAreMergedAndCounted()
{
    ArchiveFixture t;
    t.download();
    QCOMPARE(t.archiveLines(),
             QStringList{QStringLiteral("historico: 300 registros nuevos, 0 ya archivados")});
    // The next download holds 40 more records of the same logger.
    for (int i = 300; i < 340; ++i)
        putRecord(t.st().memoria, 6 + i / 2, i % 2, sample(i));
    t.download();
    // The whole memory is offered again, so the counts add up to 340: 40 new and 300 known.
    QCOMPARE(t.archiveLines().last(), QStringLiteral("historico: 40 registros nuevos, 300 ya archivados"));
    // The flow is the one without an archive: every export ends with its own question.
    QCOMPARE(t.fake.messages.texts(),
             (QStringList{QStringLiteral("Desea Abrir Archivo"), QStringLiteral("Desea Abrir Archivo")}));

    std::unique_ptr<Archive> a = t.archive();
    QVERIFY(a);
    // With both limits left empty the period covers all 340 records, and the archive must give
    // back the same bytes as a direct decoding of memoria.
    QCOMPARE(*a->exportPeriod(QStringLiteral("02080157"), {}, {}), csvTitleLine(false) + t.csvBody());
    const auto stations = a->stations();
    QCOMPARE(stations->front().serial, QStringLiteral("02080157"));
    QCOMPARE(stations->front().user, QStringLiteral("Servicio"));
    QCOMPARE(stations->front().location, QStringLiteral("Estacion Norte"));
    QCOMPARE(stations->front().latitude, QStringLiteral("34' 35\" S"));
}

void TestArchiveStep::conflictGoesToTheTrace()
{
    ArchiveFixture t;
    t.download();
    // Row 6, place 1 holds record 1. Its time stays 10:01 while the temperature bytes change from
    // 02 01 to 03 00, which makes a conflict and not a new record. The explicit length keeps the
    // zero byte.
    putRecord(t.st().memoria, 6, 1, sample(1).set(10, QByteArray("\x03\x00", 2)));
    t.download();
    const QStringList lines = t.archiveLines();
    // One line from the first download, then the counts and the conflict from the second.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(1), QStringLiteral("historico: 0 registros nuevos, 299 ya archivados, 1 en conflicto"));
    QVERIFY2(lines.at(2).startsWith(QLatin1String("historico: conflicto 01/09/2016 10:01:00, se conserva "
                                                  "01/09/2016,10:01:00,")),
             qPrintable(lines.at(2)));
}

void TestArchiveStep::rawImageWriteFailsLikeTheCsv()
{
    ArchiveFixture t;
    t.fake.files.failWritesTo = {kRgtPath};
    t.download();
    QCOMPARE(
        t.fake.messages.texts(),
        QStringList{QStringLiteral("ERROR al grabar archivo\r\nCierre las aplicaciones asociadas por Excel o "
                                   "Cambie de nombre al archivo \r\nRealice el procedimeinto nuevamente")});
    // The raw image is written first: when it fails, no CSV is written and nothing reaches the archive.
    QVERIFY(!t.fake.files.files.contains(kPath));
    QVERIFY(!t.fake.files.files.contains(kRgtPath));
    QVERIFY(t.archiveLines().isEmpty());
    // No archive file at all shows that the merge was not even started.
    QVERIFY(!QFile::exists(t.url));
    // After the error the window is usable again: the button is enabled and the timer runs.
    QVERIFY(t.button("Command13")->isEnabled());
    QVERIFY(t.w->Timer1->isActive());
}

void TestArchiveStep::csvWriteFailureArchivesNothing()
{
    ArchiveFixture t;
    t.fake.files.failWritesTo = {kPath};
    t.download();
    // The raw image was written before the CSV failed; it stays, and the trace says where.
    QCOMPARE(t.fake.files.files.keys(), QStringList{kRgtPath});
    QVERIFY(t.w->traceLines().contains(QStringLiteral("la imagen de memoria se conserva en ") + kRgtPath));
    QVERIFY(t.archiveLines().isEmpty());
    QVERIFY(!QFile::exists(t.url));
}

void TestArchiveStep::archivingTurnedOff()
{
    ArchiveFixture t;
    // The path stays valid, so it is the flag alone that turns archiving off. The raw image is
    // still written.
    t.w->setArchiveSettings({false, t.url});
    t.download();
    QVERIFY(t.fake.files.files.contains(kRgtPath));
    QVERIFY(t.archiveLines().isEmpty());
    QVERIFY(!QFile::exists(t.url));
}

void TestArchiveStep::noSerialNumberNoArchive()
{
    ArchiveFixture t;
    // No configuration was read.
    t.st().serial = SerialNumber();
    t.download();
    QCOMPARE(t.archiveLines(),
             QStringList{QStringLiteral("historico: sin numero de serie del equipo, no se archiva")});
    QVERIFY(!QFile::exists(t.url));
}

void TestArchiveStep::archiveFailureStaysInTheTrace()
{
    ArchiveFixture t;
    // A folder that cannot be made: below a file.
    QFile blocker(t.dir.filePath(QStringLiteral("archivo")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    t.w->setArchiveSettings({true, t.dir.filePath(QStringLiteral("archivo/archive.sqlite"))});
    t.download();
    const QStringList lines = t.archiveLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QLatin1String("historico: no se puede crear la carpeta")),
             qPrintable(lines.first()));
    // The export still ends with its normal question; the operator gets no message about the
    // archive.
    QCOMPARE(t.fake.messages.texts(), QStringList{QStringLiteral("Desea Abrir Archivo")});
    QVERIFY(t.button("Command13")->isEnabled());
}

void TestArchiveStep::baseFileIsMerged()
{
    ArchiveFixture t;
    // The image has to be taken before memoria is cleared on the next line. After that the 300
    // records can only come from the file.
    t.fake.files.files.insert(QStringLiteral("/datos/base.rgt"), downloadImage(t.st().memoria));
    t.st().memoria.fill(0);
    t.fake.dialogs.replies = {QStringLiteral("/datos/base.rgt")};
    t.w->baseFile().click();
    QCOMPARE(t.archiveLines(),
             QStringList{QStringLiteral("historico: 300 registros nuevos, 0 ya archivados")});
    QCOMPARE(t.fake.messages.texts(), QStringList{QStringLiteral("El archivo se proceso con exito")});
    t.fake.dialogs.replies = {QStringLiteral("/datos/base.rgt")};
    t.w->baseFile().click();
    // Reading the same file again adds nothing: all 300 records are recognised as known.
    QCOMPARE(t.archiveLines().last(), QStringLiteral("historico: 0 registros nuevos, 300 ya archivados"));
}

// Supplies main() and runs the private slots. The .moc include is needed because the Q_OBJECT
// class is defined in this .cpp.
QTEST_MAIN(TestArchiveStep)
#include "tst_archivestep.moc"
