// SPDX-License-Identifier: GPL-3.0-or-later
// The table export from the main window, over fake seams.

#include "data/numberformat.h"
#include "data/recordfixture.h"
#include "opstest.h"
#include "windows/progress.h"

#include <QProgressBar>
#include <QtTest>

namespace {

// The path has no extension, so one added by the export would show up in the file's name.
const QString kPath = QStringLiteral("/tablas/estacion");
// The literal is split after \xBA because the "C" would otherwise be read as another digit of the
// hex escape.
const QByteArray kHeading = QByteArray("Fecha,Hora,Temperatura[\xBA"
                                       "C],Precipitacion[mm]\r\n");
// The fixture's record as a table line: its date, its time and its readings.
const QByteArray kLine = QByteArray("07/09/2016,12:30:45, 38, 25, 180,S, 5, .8, 100.7, .6\r\n");
const QString kWriteError =
    QStringLiteral("ERROR al grabar archivo\r\n"
                   "Cierre las aplicaciones asociadas por Excel o Cambie de nombre al archivo "
                   "\r\nRealice el procedimeinto nuevamente");

// The state before an export: erased memory, a fixed clock, one reply ready for the save dialog
// and the export button enabled. Tests change only what they are about, before they click
// Command33. The export has finished when that click returns, so no test waits for it.
struct TableTest : OpsTest
{
    TableTest()
    {
        st().memo = kMemo;
        st().Nserie = 2079999;
        // Rows of 0xFF give no lines, so the file shows just the records that a test puts in.
        st().memoria.fill(0xFF);
        fake.clock.tod = QTime(15, 20, 10);
        fake.dialogs.replies = {kPath};
        // As after a base-file read, the only thing that enables the export.
        button("Command33")->setEnabled(true);
    }
    // A path that was never written gives an empty array, the same as an empty file; tests that
    // need the difference look at the file list itself.
    QByteArray written() const { return fake.files.files.value(kPath); }
    // A failing QVERIFY in here leaves only this helper. The test is marked as failed, but the
    // lines after the call still run.
    void checkFiveButtonsBack()
    {
        for (const char *name :
             {"Command43", "Command13", "Command2", "configuracion", "Command4", "Command1"})
            QVERIFY2(button(name)->isEnabled(), name);
        QVERIFY(!button("Command33")->isEnabled());
        QVERIFY(!button("Command3")->isEnabled());
        QVERIFY(w->Timer1->isActive());
    }
};

// A record of 7 Sept 2016 at the given time.
Record recordAt(quint8 hour, quint8 minute)
{
    // A new Record already holds the fixture's date, time and readings; only hour and minute are
    // replaced and the seconds stay 45. The bytes are BCD, so pass 0x23 and 0x59 for 23:59.
    Record r;
    r.bytes[0] = hour;
    r.bytes[1] = minute;
    return r;
}

} // namespace

class TestTableExport : public QObject
{
    Q_OBJECT
private slots:
    void writesTheRowsFromSixToMemo_data();
    void writesTheRowsFromSixToMemo();
    void erasedMemoryGivesHeadingAndEmptyLine();
    void asksWhereToSave();
    void endsWithThePcTime();
    void cancelledDialogWritesNothing();
    void writeFailureShowsTheMessage();
    void writeFailureTracesTheHostsReason();
    void showsTheProgressWithoutCancel();
    void composesTheEventReport();
    void leavesMemoriaForAnotherExport();
};

void TestTableExport::writesTheRowsFromSixToMemo_data()
{
    QTest::addColumn<QList<int>>("rows"); // rows given a valid record in their first half
    QTest::addColumn<bool>("secondHalf"); // ...and in their second half too
    QTest::addColumn<float>("Nserie");
    // The lines expected between the heading and the closing CR LF, which the comparison adds
    // itself.
    QTest::addColumn<QByteArray>("body");

    // Both halves of these rows hold valid records, so it is their position alone that keeps them
    // out of the file.
    QTest::newRow("rows 0 to 5 give no lines")
        << QList<int>{0, 1, 2, 3, 4, 5} << true << 2079999.0f << QByteArray();
    QTest::newRow("row 6 is the first written") << QList<int>{5, 6} << false << 2079999.0f << kLine;
    QTest::newRow("both halves, in column order") << QList<int>{6} << true << 2079999.0f << kLine + kLine;
    // Three rows hold a record but one line is expected: 4099 and 9000 lie past the end of the
    // range.
    QTest::newRow("row 4098 is the last written")
        << QList<int>{4098, 4099, 9000} << false << 2079999.0f << kLine;
    QTest::newRow("rows across pieces keep their order")
        << QList<int>{499, 500, 3999, 4000} << false << 2079999.0f << kLine + kLine + kLine + kLine;
    // This serial number adds an evaporation field to the line, here ", 0"; with 2079999 the line
    // ends after the tenth field.
    QTest::newRow("evaporation model: eleven fields")
        << QList<int>{7} << false << 2080050.0f
        << QByteArray("07/09/2016,12:30:45, 38, 25, 180,S, 5, .8, 100.7, .6, 0\r\n");
}

void TestTableExport::writesTheRowsFromSixToMemo()
{
    QFETCH(QList<int>, rows);
    QFETCH(bool, secondHalf);
    QFETCH(float, Nserie);
    QFETCH(QByteArray, body);
    TableTest t;
    t.st().Nserie = Nserie;
    for (int r : rows) {
        putRecord(t.st().memoria, r, 0, Record());
        if (secondHalf)
            putRecord(t.st().memoria, r, 1, Record());
    }

    t.button("Command33")->click();

    // The closing CR LF is there even without a record, so an export of erased memory ends in an
    // empty line.
    QCOMPARE(t.written(), kHeading + body + "\r\n");
    QCOMPARE(t.fake.files.files.size(), 1);
    QVERIFY(t.fake.messages.shown.isEmpty());
}

void TestTableExport::erasedMemoryGivesHeadingAndEmptyLine()
{
    TableTest t;
    t.button("Command33")->click();
    QCOMPARE(t.written(), QByteArray("Fecha,Hora,Temperatura[\xBA"
                                     "C],Precipitacion[mm]\r\n\r\n"));
}

void TestTableExport::asksWhereToSave()
{
    TableTest t;
    t.button("Command33")->click();
    QCOMPARE(t.fake.dialogs.asked.size(), 1);
    const FakeFileDialogs::Asked asked = t.fake.dialogs.asked.first();
    QVERIFY(asked.save);
    QCOMPARE(asked.filter, QStringLiteral("datos excel (*.xls)|*.xls"));
    QCOMPARE(asked.folder, QStringLiteral("C:\\Mis Documentos\\"));
    QCOMPARE(asked.proposed, QStringLiteral("datos"));
    // The name is used as the dialog returned it, no extension added.
    QCOMPARE(t.fake.files.files.keys(), QStringList{kPath});
}

void TestTableExport::endsWithThePcTime()
{
    TableTest t;
    // Decoding this record sets hora to 8:05:45, so finding 15:20:10 afterwards shows that the
    // clock was set again at the end.
    putRecord(t.st().memoria, 10, 0, recordAt(0x08, 0x05));
    // The export has to disable this button itself, so it must not start out disabled.
    t.button("Command3")->setEnabled(true);
    t.st().baseText = QByteArray(100, 'x');
    t.st().textoconf = QStringLiteral("Usuario: Finca\r\n");

    t.button("Command33")->click();

    QCOMPARE(t.st().hora, timeValue(15, 20, 10));
    t.checkFiveButtonsBack();
    QVERIFY(t.st().baseText.isEmpty());
    QCOMPARE(t.st().textoconf, QStringLiteral("Usuario: Finca\r\n"));
    QVERIFY(!t.w->progressWindow().isVisible());
    // The button is hidden while the export runs and must be given back for other users of the
    // window. isHidden reports the button's own state; isVisible would be false anyway while the
    // window is closed.
    QVERIFY(!t.w->progressWindow().Command45->isHidden());
}

void TestTableExport::cancelledDialogWritesNothing()
{
    TableTest t;
    // There is something to write, so the lack of a file comes from the cancelled dialog.
    putRecord(t.st().memoria, 10, 0, Record());
    // With no reply left, the fake dialog returns as if cancelled.
    t.fake.dialogs.replies.clear();

    t.button("Command33")->click();

    QCOMPARE(t.fake.dialogs.asked.size(), 1);
    QVERIFY(t.fake.files.files.isEmpty());
    QVERIFY(t.fake.messages.shown.isEmpty());
    // A cancelled export still sets hora to the PC time, unlike one whose write fails.
    QCOMPARE(t.st().hora, timeValue(15, 20, 10));
    t.checkFiveButtonsBack();
}

void TestTableExport::writeFailureShowsTheMessage()
{
    // The second half of row memo is the last place read, so its time is the one left in hora when
    // the write fails.
    TableTest t;
    // The last record decoded is the second of row memo.
    putRecord(t.st().memoria, kMemo, 1, recordAt(0x08, 0x05));
    t.fake.files.failWrite = true;

    t.button("Command33")->click();

    QCOMPARE(t.fake.messages.texts(), QStringList{kWriteError});
    QCOMPARE(t.fake.messages.shown.first().buttons, MessageBoxes::Buttons::Ok);
    t.checkFiveButtonsBack();
    // The clock is not set back: it keeps the time of the last record decoded.
    QCOMPARE(t.st().hora, timeValue(8, 5, 45));
}

void TestTableExport::writeFailureTracesTheHostsReason()
{
    TableTest t;
    t.fake.files.failWrite = true;
    t.button("Command33")->click();
    // The operator's message names no cause; the trace keeps the host's, as the CSV export does.
    QVERIFY(t.w->traceLines().contains(QStringLiteral("error de escritura")));
}

void TestTableExport::showsTheProgressWithoutCancel()
{
    TableTest t;
    progress &p = t.w->progressWindow();
    QString title;
    bool cancelHidden = false;
    // -1 cannot be a real maximum, so a window that was never shown fails the check.
    int maximum = -1;
    // The window is shown only during the decoding; what it looks like then is seen from the Show event.
    struct Watch : QObject
    {
        // The struct needs no Q_OBJECT: eventFilter is an ordinary virtual function, and no
        // signals or slots are added.
        std::function<void()> onShow;
        bool eventFilter(QObject *, QEvent *e) override
        {
            // Calling an empty std::function throws, so the event is skipped until onShow is set.
            if (e->type() == QEvent::Show && onShow)
                onShow();
            // False passes the event on, so the window is still shown as usual.
            return false;
        }
    } watch;
    watch.onShow = [&] {
        title = p.windowTitle();
        cancelHidden = p.Command45->isHidden();
        maximum = p.ProgressBar1->maximum();
    };
    p.installEventFilter(&watch);
    int last = -1;
    // Zero is left out so that a reset of the bar does not overwrite the last step reached. With
    // watch as context, the connection ends when watch is destroyed.
    QObject::connect(p.ProgressBar1, &QProgressBar::valueChanged, &watch, [&](int v) {
        if (v > 0)
            last = v;
    });

    t.button("Command33")->click();

    QCOMPARE(title, QStringLiteral("Generacion de Archivo"));
    QVERIFY(cancelHidden);
    QCOMPARE(maximum, kMemo);
    QCOMPARE(last, kMemo);
    QVERIFY(!p.isVisible());
}

void TestTableExport::composesTheEventReport()
{
    TableTest t;
    // The report spells out weekday and month, so the date is fixed here; the time, 15:20:10,
    // comes from TableTest.
    t.fake.clock.date = QDate(2016, 9, 7);
    t.button("Command33")->click();
    const QString expected = QStringLiteral("Registro de eventos y configuracion de equipo registrador  \r\n"
                                            "proceso realizado el ") +
                             QString::fromUtf8("miércoles, 7 de septiembre de 2016") +
                             QStringLiteral("  a las 15:20:10\r\n\r\nDATOS DE CONFIGURACION\r\n\r\n"
                                            "Eventos producidos:\r\n\r\n");
    // The text buffer keeps lines, not their line ends.
    QCOMPARE(t.w->RichTextBox2->toPlainText(),
             QString(expected).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // The report goes to no file.
    QCOMPARE(t.fake.files.files.keys(), QStringList{kPath});
}

void TestTableExport::leavesMemoriaForAnotherExport()
{
    TableTest t;
    putRecord(t.st().memoria, 20, 0, Record());
    putRecord(t.st().memoria, 21, 1, recordAt(0x23, 0x59));
    // Rows 0 to kMemo at 64 bytes each, hence the extra 64. The bytes are copied before the first
    // export, so nothing that it does to memoria can reach the image.
    const QByteArray image(reinterpret_cast<const char *>(t.st().memoria.row(0)), kMemo * 64 + 64);
    t.fake.files.files.insert(QStringLiteral("/base/equipo.rgt"), image);
    // The replies are used in order: the first save, the base file opened by Command43, the second
    // save.
    t.fake.dialogs.replies = {kPath, QStringLiteral("/base/equipo.rgt"), QStringLiteral("/tablas/otra.xls")};

    t.button("Command33")->click();
    QVERIFY(!t.button("Command33")->isEnabled());
    // An export disables its own button, and reading the base file is what enables it again.
    t.button("Command43")->click();
    QVERIFY(t.button("Command33")->isEnabled());
    t.button("Command33")->click();

    // The second record differs only in its time, and 23:59:45 is as long as 12:30:45, so both
    // lines have the size of kLine. The last 2 is the closing CR LF.
    QCOMPARE(t.written().size(), kHeading.size() + 2 * kLine.size() + 2);
    QCOMPARE(t.fake.files.files.value(QStringLiteral("/tablas/otra.xls")), t.written());
}

QTEST_MAIN(TestTableExport)
#include "tst_tableexport.moc"
