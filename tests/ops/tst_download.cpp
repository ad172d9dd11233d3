// SPDX-License-Identifier: GPL-3.0-or-later
// opstest.h uses SerialChannel without including it.
#include "link/serialchannel.h"

#include "opstest.h"
#include "ops/download.h"
#include "windows/progress.h"

#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// The logger's side of the download on a fake line: echo, confirmation, then one block of its image per
// request.
struct DownloadLogger
{
    FakeLine *line = nullptr;
    quint8 echo = 0x55;
    quint8 confirmation = 0xAA;
    bool silent = false;
    // Both block switches hold zero-based block indexes, and -1 turns them off, since block never
    // goes below 0.
    int surplusAfterBlock = -1;
    int silenceAfterBlock = -1;
    // Place in the exchange: 0 waits for 0x55, 1 waits for 0xAA, 2 serves blocks. It only moves
    // forward, so one logger plays a single download.
    int stage = 0;
    int block = 0;
    QByteArray image = makeImage();

    static QByteArray makeImage()
    {
        QByteArray bytes(4096 * 64, '\0');
        // The k / 256 term keeps rows that lie 256 apart from being equal. Without it k * 7
        // repeats modulo 256: row 256 would start with 1792 & 0xFF = 0 like row 0, but with the
        // term it starts with 1. A block stored in the wrong row therefore shows up in the
        // comparisons.
        for (int k = 0; k < 4096; ++k)
            for (int j = 0; j < 64; ++j)
                bytes[k * 64 + j] = char((k * 7 + j * 3 + k / 256) & 0xFF);
        return bytes;
    }

    void attach(FakeLine *l)
    {
        line = l;
        // The callback captures this, so the logger must stay at the same address for as long as
        // bytes can reach the line.
        line->onByte = [this](quint8 byte) { onByte(byte); };
    }

    // Answers one written byte according to stage. The stage advances even when echo or
    // confirmation holds a wrong value, so a test sees the download's own reaction to the bad
    // reply and not a stalled logger. A byte that does not fit the stage is ignored.
    void onByte(quint8 byte)
    {
        // The wake byte on channel 1 is answered by nothing the download reads.
        if (silent || byte == 0xBE)
            return;
        // 0x55 both opens the exchange and requests a block; only stage tells the two apart.
        if (stage == 0 && byte == 0x55) {
            stage = 1;
            line->send(QByteArray(1, char(echo)));
        } else if (stage == 1 && byte == 0xAA) {
            stage = 2;
            line->send(QByteArray(1, char(confirmation)));
        } else if (stage == 2 && byte == 0x55 && block < 4096) {
            // The block with the given index is still sent and the next request is not answered.
            // With 20, blocks 0 to 20 go out, 21 in all, and the request for block 21 gets
            // silence.
            if (silenceAfterBlock >= 0 && block > silenceAfterBlock)
                return;
            // mid() gives a separate array, so the surplus byte lengthens this reply to 65 bytes
            // and leaves image intact for later comparison.
            QByteArray bytes = image.mid(block * 64, 64);
            if (block == surplusAfterBlock)
                bytes.append('\x00');
            line->send(bytes);
            ++block;
        }
    }
};

struct DownloadFixture : OpsTest
{
    DownloadLogger logger;

    DownloadFixture()
    {
        logger.attach(fake.bus.addLine(3));
        connectedOn(3);
        fake.dialogs.replies = {QStringLiteral("/datos/descarga.CSV")};
    }

    QList<QPushButton *> buttons(const QList<const char *> &names) const
    {
        QList<QPushButton *> out;
        for (const char *name : names)
            out.append(button(name));
        return out;
    }
    bool downloadOver() const { return !w->channel(4).isOpen(); }
};

// The buttons that come back after a finished, a cancelled and an unanswered download alike.
// Command1 is left out because its state differs: enabled after a finished or unanswered download,
// disabled after a cancelled one.
const QList<const char *> kFive = {"Command43", "Command13", "Command2", "configuracion", "Command4"};

} // namespace

// Rows with a _data slot run the matching test once each, with a new fixture every time, so no
// logger stage or counter carries over.
class TestDownload : public QObject
{
    Q_OBJECT
private slots:
    void completeDownload();
    void failures_data();
    void failures();
    void surplusAfterLastBlockStillCompletes();
    void noAnswer_data();
    void noAnswer();
    void cancelDuringBlocks();
    void elapsedTimeCountsFromTheClick();
    void rowsBeyondTheDownloadUntouched();
};

void TestDownload::completeDownload()
{
    DownloadFixture t;
    int conti = -1, contador = -1;
    // The counters are copied while the success message is being shown, because the export that
    // runs next uses conti for its own count and would overwrite the value under test.
    t.fake.messages.onShow = [&](const QString &text) {
        if (text == QStringLiteral("La descarga de datos se realizó con exito")) {
            conti = t.st().conti;
            contador = t.st().contador;
        }
    };
    // Value and maximum are stored as a pair because the export drives the same bar afterwards;
    // reading the maximum at the end would not show what the download had set.
    QList<QPair<int, int>> bar;
    QProgressBar *pb = t.w->progressWindow().ProgressBar1;
    connect(pb, &QProgressBar::valueChanged, pb, [&](int v) { bar.append({v, pb->maximum()}); });
    // Set beforehand so that the later check proves the click cleared it.
    t.st().linea = true;

    t.button("Command13")->click();
    QVERIFY(t.fake.clock.settles.contains(2000));
    QVERIFY(!t.st().linea);
    // This question is the last message of the export, so waiting for it covers both the download
    // and the file written after it.
    QTRY_VERIFY_WITH_TIMEOUT(t.fake.messages.texts().contains(QStringLiteral("Desea Abrir Archivo")), 10000);

    // conti counts blocks and contador counts replies: echo, confirmation and 4096 blocks make
    // 4098, which is also the maximum of the bar.
    QCOMPARE(conti, 4096);
    QCOMPARE(contador, 4098);
    QVERIFY(bar.contains(qMakePair(4096, 4098)));
    QCOMPARE(t.fake.messages.texts().first(), QStringLiteral("La descarga de datos se realizó con exito"));

    // The memory arrived row by row, byte by byte.
    for (int k : {0, 1, 255, 2048, 4095})
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(t.st().memoria.row(k)), 64),
                 t.logger.image.mid(k * 64, 64));

    // 0x55 4098 times and 0xAA once, after the wake byte.
    const QByteArray written = t.fake.bus.line(3)->written;
    QCOMPARE(written.left(3), QByteArray("\xBE\x55\xAA"));
    // One request goes out after the confirmation and one after each of the 4096 blocks, hence
    // 4097. The last finds block at 4096 and the logger leaves it unanswered.
    QCOMPARE(written.mid(3), QByteArray(4097, '\x55'));

    QVERIFY(t.fake.files.files.contains(QStringLiteral("/datos/descarga.CSV")));
    QVERIFY(!t.w->channel(4).isOpen());
    QCOMPARE(t.w->channel(4).receiveThreshold(), qint16(1));
    QVERIFY(!t.w->Timer4->isActive());
    QVERIFY(!t.w->progressWindow().isVisible());
    for (QPushButton *b : t.buttons(kFive))
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    QVERIFY(t.button("Command1")->isEnabled());
    QVERIFY(!t.button("Command33")->isEnabled());
    QVERIFY(!t.button("Command3")->isEnabled());
}

// contador includes the reply that failed, while conti counts the blocks stored. For a surplus
// byte after block 10, blocks 0 to 10 have arrived: conti is 11, contador is 2 + 11 = 13, and 11
// requests follow the 0xAA.
void TestDownload::failures_data()
{
    QTest::addColumn<int>("echo");
    QTest::addColumn<int>("confirmation");
    QTest::addColumn<int>("surplusAfter");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("contador");
    QTest::addColumn<int>("conti");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("traceLine");

    // A wrong echo ends the exchange before 0xAA is written.
    QTest::newRow("echo 0x41") << 0x41 << 0xAA << -1 << QStringLiteral("Error en comunicacion ") << 1 << 0
                               << QByteArray("\xBE\x55") << QString();
    // A wrong confirmation ends it before the first block request.
    QTest::newRow("confirmation 0xAB") << 0x55 << 0xAB << -1 << QStringLiteral("Error en comunicacion ") << 2
                                       << 0 << QByteArray("\xBE\x55\xAA") << QString();
    // The trace reports the one byte left in the buffer after the 64 of the block were taken.
    QTest::newRow("surplus byte after block 0")
        << 0x55 << 0xAA << 0 << QStringLiteral("Error en comunicacion AQQUI") << 3 << 1
        << QByteArray("\xBE\x55\xAA\x55") << QStringLiteral("InBufferCount=1");
    QTest::newRow("surplus byte after block 10")
        << 0x55 << 0xAA << 10 << QStringLiteral("Error en comunicacion AQQUI") << 13 << 11
        << QByteArray("\xBE\x55\xAA") + QByteArray(11, '\x55') << QStringLiteral("InBufferCount=1");
}

void TestDownload::failures()
{
    QFETCH(int, echo);
    QFETCH(int, confirmation);
    QFETCH(int, surplusAfter);
    QFETCH(QString, message);
    QFETCH(int, contador);
    QFETCH(int, conti);
    QFETCH(QByteArray, written);
    QFETCH(QString, traceLine);

    DownloadFixture t;
    t.logger.echo = quint8(echo);
    t.logger.confirmation = quint8(confirmation);
    t.logger.surplusAfterBlock = surplusAfter;
    // Starts as true so that only a message shown with Timer4 already stopped can turn it false.
    bool timerRanAtReport = true;
    t.fake.messages.onShow = [&](const QString &) { timerRanAtReport = t.w->Timer4->isActive(); };

    t.button("Command13")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!t.fake.messages.shown.isEmpty(), 10000);

    QCOMPARE(t.fake.messages.texts(), QStringList{message});
    QCOMPARE(t.fake.messages.shown.first().buttons, MessageBoxes::Buttons::Ok);
    QVERIFY(!timerRanAtReport);
    QCOMPARE(t.st().contador, contador);
    QCOMPARE(t.st().conti, conti);
    QCOMPARE(t.fake.bus.line(3)->written, written);
    QVERIFY(!t.w->channel(4).isOpen());
    QVERIFY(!t.w->Timer4->isActive());
    QVERIFY(!t.w->progressWindow().isVisible());
    // The rows without a trace line fail in the handshake, where no buffer count may be logged at
    // all.
    if (traceLine.isEmpty())
        QVERIFY(!t.w->traceLines().join('\n').contains(QStringLiteral("InBufferCount=")));
    else
        QVERIFY(t.w->traceLines().contains(traceLine));
    // The block that came with the surplus byte is kept.
    if (conti > 0)
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(t.st().memoria.row(conti - 1)), 64),
                 t.logger.image.mid((conti - 1) * 64, 64));

    // Only the reconnect button is back, with the caption it had.
    QVERIFY(t.button("Command1")->isEnabled());
    QCOMPARE(t.button("Command1")->text(), QStringLiteral("Reconectar con Registrador ?"));
    for (const char *name :
         {"Command43", "Command13", "Command2", "configuracion", "Command4", "Command33", "Command3"})
        QVERIFY2(!t.button(name)->isEnabled(), name);
    // No save dialog means the export was never reached.
    QVERIFY(t.fake.dialogs.asked.isEmpty());
}

// With the surplus byte on block 4095 the error is reported, yet all 4096 blocks are in, so the
// success message and the export still follow. The line carries 4097 bytes of 0x55, one for the
// handshake and 4096 requests; the closing request of a normal download is absent.
void TestDownload::surplusAfterLastBlockStillCompletes()
{
    DownloadFixture t;
    t.logger.surplusAfterBlock = 4095;
    t.button("Command13")->click();
    QTRY_VERIFY_WITH_TIMEOUT(t.fake.messages.texts().contains(QStringLiteral("Desea Abrir Archivo")), 10000);

    QCOMPARE(t.fake.messages.texts(),
             (QStringList{QStringLiteral("Error en comunicacion AQQUI"),
                          QStringLiteral("La descarga de datos se realizó con exito"),
                          QStringLiteral("Desea Abrir Archivo")}));
    QVERIFY(t.w->traceLines().contains(QStringLiteral("InBufferCount=1")));
    QCOMPARE(t.st().contador, 4098);
    QCOMPARE(t.fake.dialogs.asked.size(), 1);
    QVERIFY(t.fake.files.files.contains(QStringLiteral("/datos/descarga.CSV")));
    // No request follows the failed block.
    QCOMPARE(t.fake.bus.line(3)->written.count('\x55'), 4097);
    for (const char *name : {"Command43", "Command13", "Command2", "configuracion", "Command4", "Command1"})
        QVERIFY2(t.button(name)->isEnabled(), name);
}

void TestDownload::noAnswer_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("logger silent") << QStringLiteral("silent");
    QTest::newRow("no discovery yet (port 0)") << QStringLiteral("port0");
    QTest::newRow("port taken") << QStringLiteral("taken");
    QTest::newRow("port refuses to open") << QStringLiteral("refused");
}

// Four different causes must end in the same message and the same window state. The checks follow
// the click directly, without waiting on the event loop, so the whole failure has to be handled
// inside the click.
void TestDownload::noAnswer()
{
    QFETCH(QString, how);
    DownloadFixture t;
    t.logger.silent = true;
    std::unique_ptr<SerialDevice> other;
    if (how == QStringLiteral("port0")) {
        t.st().numpuerto = 0;
        for (int c = 1; c <= 6; ++c)
            t.w->channel(c).setPort(0);
    } else if (how == QStringLiteral("taken")) {
        other = t.fake.bus.create();
        QVERIFY(other->open(t.fake.bus.devicePath(3), nullptr));
    } else if (how == QStringLiteral("refused")) {
        t.fake.bus.line(3)->openError = QStringLiteral("Permiso denegado");
    }
    t.st().linea = true;

    t.button("Command13")->click();

    QCOMPARE(t.fake.messages.texts(),
             QStringList{QStringLiteral("No hay equipo conectado (Intente Reconectar) ")});
    QVERIFY(!t.st().linea);
    QVERIFY(!t.st().conectado);
    QVERIFY(!t.w->channel(4).isOpen());
    QVERIFY(!t.w->progressWindow().isVisible());
    QVERIFY(!t.w->Timer4->isActive());
    QVERIFY(t.button("Command1")->isEnabled());
    QCOMPARE(t.button("Command1")->text(), QStringLiteral(" Conectar con Registrador ? "));
    // Unlike a failure in the middle of the exchange, which leaves only Command1 enabled, no
    // answer gives these buttons back too.
    for (QPushButton *b : t.buttons(kFive))
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    QVERIFY(!t.button("Command33")->isEnabled());
    QVERIFY(!t.button("Command3")->isEnabled());
}

void TestDownload::cancelDuringBlocks()
{
    DownloadFixture t;
    // Stops the stream after 21 blocks, which leaves the download open and waiting when the cancel
    // button is clicked.
    t.logger.silenceAfterBlock = 20;
    t.button("Command13")->click();
    QTRY_COMPARE_WITH_TIMEOUT(t.st().conti, 21, 10000);
    // The logger stopped: nothing times the download out.
    QCoreApplication::processEvents();
    QVERIFY(t.w->progressWindow().isVisible());
    QVERIFY(t.w->Timer4->isActive());
    QVERIFY(t.w->channel(4).isOpen());
    QVERIFY(t.fake.messages.shown.isEmpty());

    t.w->progressWindow().Command45->click();

    QVERIFY(!t.w->channel(4).isOpen());
    QVERIFY(!t.w->Timer4->isActive());
    QVERIFY(!t.w->progressWindow().isVisible());
    for (QPushButton *b : t.buttons(kFive))
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    // A cancelled download leaves the connect button disabled, and it shows neither a message nor
    // a save dialog.
    QVERIFY(!t.button("Command1")->isEnabled());
    QVERIFY(!t.button("Command3")->isEnabled());
    QVERIFY(t.fake.messages.shown.isEmpty());
    QVERIFY(t.fake.dialogs.asked.isEmpty());
    // Row 20 is the last block received; cancelling does not wipe what was already stored.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(t.st().memoria.row(20)), 64),
             t.logger.image.mid(20 * 64, 64));
}

void TestDownload::elapsedTimeCountsFromTheClick()
{
    DownloadFixture t;
    // Only block 0 arrives, so the download stays open while the clock is moved by hand.
    t.logger.silenceAfterBlock = 0;
    // A short interval makes the label refresh soon after the clock is advanced.
    t.w->Timer4->setInterval(5);
    t.button("Command13")->click();
    QTRY_COMPARE_WITH_TIMEOUT(t.st().conti, 1, 10000);
    QCOMPARE(t.st().horaini, QTime(12, 0));
    // The wake step (2 s) and the reply wait have passed on the clock; one minute more.
    t.fake.clock.advance(65000 - int(t.fake.clock.mono));
    // The clock now stands at 65000 ms, that is 1 minute 5 seconds. A count that began only after
    // the 2 s wake step would show less.
    QTRY_COMPARE_WITH_TIMEOUT(t.w->progressWindow().Label1->text(), QStringLiteral("00:01:05"), 5000);
    t.w->progressWindow().Command45->click();
    QCOMPARE(t.w->progressWindow().Label1->text(), QStringLiteral("00:00:00"));
}

void TestDownload::rowsBeyondTheDownloadUntouched()
{
    DownloadFixture t;
    // The download fills rows 0 to 4095. The three rows after them get a marker value, so a write
    // past the last block would be noticed.
    for (int r = 4096; r <= 4098; ++r)
        std::fill(t.st().memoria.row(r), t.st().memoria.row(r) + 64, quint8(0xAB));
    t.button("Command13")->click();
    QTRY_VERIFY_WITH_TIMEOUT(t.fake.messages.texts().contains(QStringLiteral("Desea Abrir Archivo")), 10000);
    // Checked after the final message, so neither the download nor the export that reads the
    // memory may have altered these rows.
    for (int r = 4096; r <= 4098; ++r)
        for (int c = 0; c < 64; ++c)
            QCOMPARE(t.st().memoria(r, c), quint8(0xAB));
}

QTEST_MAIN(TestDownload)
#include "tst_download.moc"
