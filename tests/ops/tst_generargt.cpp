// SPDX-License-Identifier: GPL-3.0-or-later
#include "opstest.h"
#include "data/numberformat.h"
#include "data/rawimage.h"
#include "data/recordfixture.h"
#include "ops/downloadexport.h"
#include "windows/progress.h"

#include <QProgressBar>
#include <QTest>

namespace {

const QString kPath = QStringLiteral("/datos/Estacion Norte 7_9_2016.CSV");
// The literal is split after \xBA because C is a hexadecimal digit and would otherwise be read as
// part of the escape. The degree marks are single Latin-1 bytes, as the export writes them.
const QByteArray kTitles = "Fecha,Hora,RH[%],Temp[\xBA"
                           "C],Dir Viento [\xBA], Dir Viento (R) ,Vel Viento[km/h],Rad Solar [KW/m2],Pres. "
                           "Atm [kPa],Plu parcial[mm]";

// Starts from a memory without any valid record: every byte is 0xFF, and a test adds just the
// records it needs. The serial number set here gives the ten-column layout, without evaporation.
struct ExportFixture : OpsTest
{
    ExportFixture()
    {
        st().memo = kMemo;
        st().memoria.fill(0xFF);
        st().Nserie = 2079999;
        w->Text3->setText(QStringLiteral("Estacion Norte"));
        fake.dialogs.replies = {kPath};
    }
    // Yields an empty array when nothing was written under kPath, so an emptiness check also
    // detects a missing file.
    QByteArray written() const { return fake.files.files.value(kPath); }
};

} // namespace

class TestGenerargt : public QObject
{
    Q_OBJECT
private slots:
    void wholeFile();
    void evaporationModel();
    void noValidRecord();
    void firstSixRowsDropped();
    void saveDialog_data();
    void saveDialog();
    void openAnswer_data();
    void openAnswer();
    void dialogCancelled();
    void extensionAdded_data();
    void extensionAdded();
    void writeFails();
    void progressWhileDecoding();
    void twoExportsSameHeaderShape();
};

// Compares the file byte by byte. Records come out in memory order, row by row and slot by slot,
// and are not sorted by time: the one dated 08/09 stands before a later row dated 07/09.
void TestGenerargt::wholeFile()
{
    ExportFixture t;
    // The accented letter must reach the file as the single byte 0xF3, so the text is written as
    // Latin-1 and not as UTF-8.
    t.st().textoconf = QStringLiteral("Usuario: Ana\r\nUbicaci\u00f3n: Norte\r\n");
    // Date and time are packed decimal digits. Hour 24 on 07/09/2016 is exported as 00:00:00 on
    // 08/09/2016. The explicit length 6 is needed because the data contains zero bytes, which
    // would end a plain C string. The two bytes at offset 10 give the negative temperature, -7.5.
    Record second;
    second.set(0, QByteArray("\x24\x00\x00\x07\x09\x16", 6)).set(10, QByteArray("\x01\x2C", 2));
    putRecord(t.st().memoria, 6, 0, Record());
    putRecord(t.st().memoria, 6, 1, second);
    // The last slot that is exported. Minute byte 0x31 reads as 31, which makes this line differ
    // from the default record's 12:30:45.
    putRecord(t.st().memoria, 4098, 1, Record().set(1, QByteArray("\x31", 1)));
    // Beyond memo: never exported.
    putRecord(t.st().memoria, 4099, 0, Record());

    generargt(*t.w);

    // Positive numbers carry a blank where a negative one has its minus sign, and values below one
    // have no leading zero, as in .8. The date and time in the heading come from the fake clock.
    const QByteArray expected = QByteArray(" Equipo Registrador VINTOR \r\n"
                                           "proceso realizado el 07/09/2016  a las 12:00:00\r\n"
                                           "\r\n"
                                           "Datos de configuracion\r\n"
                                           "Usuario: Ana\r\nUbicaci\xF3n: Norte\r\n") +
                                kTitles +
                                "\r\n"
                                "07/09/2016,12:30:45, 38, 25, 180,S, 5, .8, 100.7, .6\r\n"
                                "08/09/2016,00:00:00, 38,-7.5, 180,S, 5, .8, 100.7, .6\r\n"
                                "07/09/2016,12:31:45, 38, 25, 180,S, 5, .8, 100.7, .6\r\n"
                                "\r\n";
    QCOMPARE(t.written(), expected);
    QCOMPARE(t.st().conti, kMemo);
}

// This serial number adds an eleventh column. The bytes 0x01 0x2C at offset 23 are 300, exported
// as 3.
void TestGenerargt::evaporationModel()
{
    ExportFixture t;
    t.st().Nserie = 2080050;
    putRecord(t.st().memoria, 10, 0, Record().set(23, QByteArray("\x01\x2C", 2)));
    generargt(*t.w);
    const QList<QByteArray> all = lines(t.written());
    // The title is looked up as a whole line, with the \r that is left after splitting at \n. The
    // index must be above 0 because the heading comes before it.
    const qsizetype title = all.indexOf(kTitles + ",Eva parcial[mm]\r");
    QVERIFY(title > 0);
    QCOMPARE(all.at(title + 1), QByteArray("07/09/2016,12:30:45, 38, 25, 180,S, 5, .8, 100.7, .6, 3\r"));
    QCOMPARE(all.at(title + 1).count(',') + 1, 11);
}

// With no record the titles are still written, followed directly by the closing blank line.
void TestGenerargt::noValidRecord()
{
    ExportFixture t;
    generargt(*t.w);
    QVERIFY(t.written().endsWith("Datos de configuracion\r\n" + kTitles + "\r\n\r\n"));
}

// Rows 0 to 5 hold valid records that must not appear. The record in row 6 has second 59, so the
// one line after the titles can be told from the default records before it.
void TestGenerargt::firstSixRowsDropped()
{
    ExportFixture t;
    for (int r = 0; r < 6; ++r)
        putRecord(t.st().memoria, r, 1, Record());
    putRecord(t.st().memoria, 6, 1, Record().set(2, QByteArray("\x59", 1)));
    generargt(*t.w);
    QVERIFY(
        t.written().endsWith(kTitles + "\r\n07/09/2016,12:30:59, 38, 25, 180,S, 5, .8, 100.7, .6\r\n\r\n"));
}

void TestGenerargt::saveDialog_data()
{
    QTest::addColumn<QString>("ubicacion");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("Estacion Norte") << QStringLiteral("Estacion Norte") << QDate(2016, 9, 7)
                                    << QStringLiteral("Estacion Norte 7_9_2016");
    // Day and month are written without leading zeros: 5 March 2017 becomes 5_3_2017.
    QTest::newRow("Finca") << QStringLiteral("Finca") << QDate(2017, 3, 5)
                           << QStringLiteral("Finca 5_3_2017");
    // Trailing blanks of the location are dropped; only the single separating blank stays before
    // the date.
    QTest::newRow("fixed-width field")
        << QStringLiteral("Finca   ") << QDate(2017, 3, 5) << QStringLiteral("Finca 5_3_2017");
    // Each slash becomes an underscore and the leading dots go: ../../etc/x turns into .._.._etc_x
    // and then _.._etc_x. The proposal therefore cannot name another folder.
    QTest::newRow("path in the location")
        << QStringLiteral("../../etc/x") << QDate(2017, 12, 25) << QStringLiteral("_.._etc_x 25_12_2017");
}

void TestGenerargt::saveDialog()
{
    QFETCH(QString, ubicacion);
    QFETCH(QDate, today);
    QFETCH(QString, proposed);
    ExportFixture t;
    t.fake.clock.date = today;
    t.w->Text3->setText(ubicacion);
    generargt(*t.w);
    QCOMPARE(t.fake.dialogs.asked.size(), 1);
    const FakeFileDialogs::Asked asked = t.fake.dialogs.asked.first();
    QVERIFY(asked.save);
    QCOMPARE(asked.filter, QStringLiteral("datos excel (*.CSV)|*.CSV"));
    QCOMPARE(asked.folder, QStringLiteral("C:\\Mis Documentos\\"));
    QCOMPARE(asked.proposed, proposed);
    QVERIFY(!asked.proposed.contains(QLatin1Char('/')));
}

void TestGenerargt::openAnswer_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("opened");
    // The answer is passed as an int and cast back in the test, which spares registering the enum
    // with the meta-type system.
    QTest::newRow("Yes") << int(MessageBoxes::Answer::Yes) << QStringList{kPath};
    QTest::newRow("No") << int(MessageBoxes::Answer::No) << QStringList{};
}

void TestGenerargt::openAnswer()
{
    QFETCH(int, answer);
    QFETCH(QStringList, opened);
    ExportFixture t;
    t.fake.clock.tod = QTime(18, 30, 15);
    // Any value other than the clock's 18:30:15 serves, so that the later comparison proves hora
    // was set again.
    t.st().hora = 0.25;
    t.fake.messages.answers = {MessageBoxes::Answer(answer)};
    // The export stops this timer while it decodes. Starting it here shows that it is running
    // again at the end.
    t.w->Timer1->start();
    generargt(*t.w);

    QCOMPARE(t.fake.messages.shown.size(), 1);
    QCOMPARE(t.fake.messages.shown.first().text, QStringLiteral("Desea Abrir Archivo"));
    QCOMPARE(t.fake.messages.shown.first().buttons, MessageBoxes::Buttons::YesNo);
    QCOMPARE(t.fake.opener.opened, opened);
    // The file is written whatever the answer; the question only decides whether it is opened.
    QVERIFY(!t.written().isEmpty());
    // The clock display now runs on the PC's time.
    QCOMPARE(timeOfDay(t.st().hora), QTime(18, 30, 15));
    QVERIFY(t.w->Timer1->isActive());
    for (const char *name : {"Command1", "Command43", "Command13", "Command2", "configuracion", "Command4"})
        QVERIFY2(t.button(name)->isEnabled(), name);
    QVERIFY(!t.button("Command33")->isEnabled());
    QVERIFY(!t.button("Command3")->isEnabled());
}

// An empty reply list stands for a cancelled dialog. Nothing is written, asked or opened, but hora
// is still set to the PC's time, the timer runs and the buttons return, just as after a finished
// export.
void TestGenerargt::dialogCancelled()
{
    ExportFixture t;
    t.fake.dialogs.replies.clear();
    // A file that was there before, so that a count of 1 shows the export added none.
    t.fake.files.files.insert(QStringLiteral("/datos/antes.CSV"), "antes");
    t.fake.clock.tod = QTime(9, 0);
    generargt(*t.w);
    QCOMPARE(t.fake.dialogs.asked.size(), 1);
    QCOMPARE(t.fake.files.files.size(), 1);
    QVERIFY(t.fake.messages.shown.isEmpty());
    QVERIFY(t.fake.opener.opened.isEmpty());
    QVERIFY(t.w->Timer1->isActive());
    QCOMPARE(timeOfDay(t.st().hora), QTime(9, 0));
    for (const char *name : {"Command1", "Command43", "Command13", "Command2", "configuracion", "Command4"})
        QVERIFY2(t.button(name)->isEnabled(), name);
    QVERIFY(!t.button("Command33")->isEnabled());
    QVERIFY(!t.button("Command3")->isEnabled());
}

// .CSV is appended only when the chosen name has no such extension. A name typed in lower case,
// norte.csv, is kept as it is and does not become norte.csv.CSV.
void TestGenerargt::extensionAdded_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("proposed name kept") << QStringLiteral("/datos/Estacion Norte 18_12_2026")
                                        << QStringLiteral("/datos/Estacion Norte 18_12_2026.CSV");
    QTest::newRow("typed with an extension")
        << QStringLiteral("/datos/norte.csv") << QStringLiteral("/datos/norte.csv");
}

void TestGenerargt::extensionAdded()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    ExportFixture t;
    t.fake.dialogs.replies = {chosen};
    // Yes is needed here so that the opener records which path it was given.
    t.fake.messages.answers = {MessageBoxes::Answer::Yes};
    generargt(*t.w);
    // The raw image of the download goes beside it.
    QCOMPARE(t.fake.files.files.keys(), (QStringList{written, rgtPathFor(written)}));
    QVERIFY(t.fake.files.files.value(written).startsWith(" Equipo Registrador VINTOR \r\n"));
    // The spreadsheet is asked to open the file that was written.
    QCOMPARE(t.fake.opener.opened, QStringList{written});
}

// A failed write must leave the existing file as it was, show one message with an OK button and
// skip the question about opening. The window still has to become usable again.
void TestGenerargt::writeFails()
{
    ExportFixture t;
    t.fake.files.files.insert(kPath, "older file");
    t.fake.files.failWrite = true;
    t.st().hora = 0.5;
    generargt(*t.w);
    QCOMPARE(
        t.fake.messages.texts(),
        QStringList{QStringLiteral("ERROR al grabar archivo\r\nCierre las aplicaciones asociadas por Excel o "
                                   "Cambie de nombre al archivo \r\nRealice el procedimeinto nuevamente")});
    QCOMPARE(t.fake.messages.shown.first().buttons, MessageBoxes::Buttons::Ok);
    QCOMPARE(t.written(), QByteArray("older file"));
    QVERIFY(t.fake.opener.opened.isEmpty());
    // hora is not reset to the PC's time: it keeps the last decoded record's, as after a failed table export.
    QVERIFY(t.st().hora != 0.5);
    QCOMPARE(t.st().hora, t.st().rec.hora);
    QVERIFY(t.w->Timer1->isActive());
    for (const char *name : {"Command1", "Command43", "Command13", "Command2", "configuracion", "Command4"})
        QVERIFY2(t.button(name)->isEnabled(), name);
}

void TestGenerargt::progressWhileDecoding()
{
    ExportFixture t;
    progress &p = t.w->progressWindow();
    // The defaults are the opposite of what is expected, so if the bar never reports 2000 the
    // checks fail instead of passing unnoticed.
    struct Seen
    {
        bool visible = false, cancelVisible = true;
        QString title;
        int maximum = 0;
        bool buttonsOff = false;
    } seen;
    int last = -1;
    // The window is closed again when generargt returns, so its state during decoding can only be
    // observed from inside this signal.
    connect(p.ProgressBar1, &QProgressBar::valueChanged, &p, [&](int v) {
        if (v == 2000) {
            seen = {p.isVisible(), p.Command45->isVisible(), p.windowTitle(), p.ProgressBar1->maximum(),
                    true};
            // The flag starts as true and one enabled button is enough to turn it false; the
            // running Timer1 counts against it in the same way.
            for (const char *name : {"Command1", "Command43", "Command33", "Command13", "Command2",
                                     "Command3", "configuracion", "Command4"})
                seen.buttonsOff = seen.buttonsOff && !t.button(name)->isEnabled();
            seen.buttonsOff = seen.buttonsOff && !t.w->Timer1->isActive();
        }
        // Zero is skipped so that resetting the bar after the export does not hide the last row
        // count reached.
        if (v != 0)
            last = v;
    });
    t.w->Timer1->start();
    generargt(*t.w);
    QVERIFY(seen.visible);
    QVERIFY(!seen.cancelVisible);
    QCOMPARE(seen.title, QStringLiteral("Generacion de Archivo"));
    QCOMPARE(seen.maximum, kMemo);
    QVERIFY(seen.buttonsOff);
    QCOMPARE(last, kMemo);
    // Closed, and back to its design for the next download.
    QVERIFY(!p.isVisible());
    // isVisible() is false for every child of a closed window. isVisibleTo() tells whether the
    // button would appear once the window is shown again, which the next download depends on.
    QVERIFY(p.Command45->isVisibleTo(&p));
    QCOMPARE(p.windowTitle(), QStringLiteral("Estado de Comunicacion"));
}

// The second export must replace the first file, neither appending to it nor carrying over heading
// text from the first run. Counting the heading line once in each result checks this.
void TestGenerargt::twoExportsSameHeaderShape()
{
    ExportFixture t;
    t.st().textoconf = QStringLiteral("Muestras cada  5 Minutos\r\n");
    putRecord(t.st().memoria, 7, 0, Record());
    generargt(*t.w);
    const QByteArray first = t.written();
    t.fake.dialogs.replies = {kPath};
    t.fake.clock.tod = QTime(12, 5, 0);
    generargt(*t.w);
    const QByteArray second = t.written();
    QCOMPARE(first.count("proceso realizado el "), 1);
    QCOMPARE(second.count("proceso realizado el "), 1);
    QByteArray shifted = first;
    // Replacing the time in the first result must reproduce the second exactly, so the clock time
    // is the only difference allowed between the two files.
    shifted.replace("a las 12:00:00", "a las 12:05:00");
    QCOMPARE(second, shifted);
}

QTEST_MAIN(TestGenerargt)
#include "tst_generargt.moc"
