// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakeplatform.h"
#include "scaledclock.h"

#include <QSignalSpy>
#include <QTest>

// The fakes stand for the host in every other test; these are the faults that would hide there.
class TestFakes : public QObject
{
    Q_OBJECT
private slots:
    void openRules_data();
    void openRules();
    void answerArrivesAtTheNextEventProcessing();
    void closeDropsPendingBytes();
    void bytesSentWhileClosedAreDropped();
    void destroyedDeviceReleasesTheLine();
    void unplugFailsOnceAndCloses();
    void lineEventReachesOnlyTheOpenDevice();
    void manualClockWrapsAtMidnight();
    void messageBoxAnswers_data();
    void messageBoxAnswers();
    void fileDialogRepliesThenCancels();
    void saveDialogAddsItsSuffix();
    void memoryFilesFailuresKeepContents();
    void memoryFilesNewWritesAndLinks();
    void platformStartsWithTheRequiredRegionalValues();
    void scaledClockShortensWaits();
};

void TestFakes::openRules_data()
{
    QTest::addColumn<QString>("openError");
    QTest::addColumn<bool>("exclusive");
    QTest::addColumn<bool>("alreadyOpen");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expectedError");

    QTest::newRow("free line") << "" << true << false << "/dev/fake1"
                               << "";
    QTest::newRow("missing line") << "" << true << false << "/dev/fake9"
                                  << "no existe";
    QTest::newRow("refused line") << "Permiso denegado" << true << false << "/dev/fake1"
                                  << "Permiso denegado";
    QTest::newRow("busy line") << "" << true << true << "/dev/fake1"
                               << "ocupado";
    QTest::newRow("shared line") << "" << false << true << "/dev/fake1"
                                 << "";
}

void TestFakes::openRules()
{
    QFETCH(QString, openError);
    QFETCH(bool, exclusive);
    QFETCH(bool, alreadyOpen);
    QFETCH(QString, path);
    QFETCH(QString, expectedError);

    FakeSerialBus bus;
    FakeLine *line = bus.addLine(1);
    line->openError = openError;
    line->exclusive = exclusive;
    QCOMPARE(bus.devicePath(1), QStringLiteral("/dev/fake1"));
    QCOMPARE(bus.devicePath(2), QString());
    auto first = bus.create();
    QString error;
    if (alreadyOpen)
        QVERIFY(first->open(QStringLiteral("/dev/fake1"), &error));
    auto device = bus.create();
    const bool opened = device->open(path, &error);
    QCOMPARE(opened, expectedError.isEmpty());
    QCOMPARE(device->isOpen(), opened);
    if (!opened)
        QCOMPARE(error, expectedError);
    QCOMPARE(line->openCount, int(alreadyOpen) + int(opened && path == line->path()));
}

void TestFakes::answerArrivesAtTheNextEventProcessing()
{
    FakeSerialBus bus;
    FakeLine *line = bus.addLine(3, QStringLiteral("/dev/pts/7"));
    line->onByte = [line](quint8 byte) {
        if (byte == 0x55)
            line->send(QByteArray("\x55\x01", 2));
    };
    auto device = bus.create();
    QSignalSpy ready(device.get(), &SerialDevice::readyRead);
    QString error;
    QVERIFY(device->open(QStringLiteral("/dev/pts/7"), &error));
    QVERIFY(device->write(QByteArray("\xBE\x55", 2)));
    QCOMPARE(line->written, QByteArray("\xBE\x55", 2));
    // Not synchronous: the program sees the answer only when it processes events.
    QCOMPARE(ready.count(), 0);
    QCOMPARE(line->pendingToProgram(), QByteArray("\x55\x01", 2));
    QCoreApplication::processEvents();
    QCOMPARE(ready.count(), 1);
    QCOMPARE(device->readAll(), QByteArray("\x55\x01", 2));
    QVERIFY(device->readAll().isEmpty());
    QVERIFY(line->pendingToProgram().isEmpty());
}

void TestFakes::closeDropsPendingBytes()
{
    FakeSerialBus bus;
    FakeLine *line = bus.addLine(1);
    auto device = bus.create();
    QSignalSpy ready(device.get(), &SerialDevice::readyRead);
    QString error;
    QVERIFY(device->open(line->path(), &error));
    line->send("answer");
    device->close();
    QVERIFY(!line->isOpen());
    QVERIFY(device->open(line->path(), &error));
    QCoreApplication::processEvents();
    QCOMPARE(ready.count(), 0);
    QVERIFY(device->readAll().isEmpty());
    QCOMPARE(line->openCount, 2);

    line->send("later");
    device->discardInput();
    QCoreApplication::processEvents();
    QCOMPARE(ready.count(), 0);
    QVERIFY(device->readAll().isEmpty());
}

void TestFakes::bytesSentWhileClosedAreDropped()
{
    FakeSerialBus bus;
    FakeLine *line = bus.addLine(1);
    line->send("nobody listens");
    auto device = bus.create();
    QString error;
    QVERIFY(device->open(line->path(), &error));
    QCoreApplication::processEvents();
    QVERIFY(device->readAll().isEmpty());
    QVERIFY(!bus.create()->write("x") && line->written.isEmpty());
}

void TestFakes::destroyedDeviceReleasesTheLine()
{
    FakeSerialBus bus;
    FakeLine *line = bus.addLine(2);
    QString error;
    {
        auto device = bus.create();
        QVERIFY(device->open(line->path(), &error));
        QVERIFY(line->isOpen());
        line->send("in flight");
    }
    QVERIFY(!line->isOpen());
    // The notification posted for the destroyed device goes nowhere.
    QCoreApplication::processEvents();
    auto again = bus.create();
    QVERIFY(again->open(line->path(), &error));
}

void TestFakes::unplugFailsOnceAndCloses()
{
    FakeSerialBus bus;
    FakeLine *line = bus.addLine(1);
    auto device = bus.create();
    QSignalSpy failures(device.get(), &SerialDevice::failed);
    QString error;
    QVERIFY(device->open(line->path(), &error));
    line->unplug();
    QCOMPARE(failures.count(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(failures.count(), 1);
    QCOMPARE(failures.at(0).at(0).toString(), QStringLiteral("dispositivo desconectado"));
    QVERIFY(!device->isOpen());
    QVERIFY(!line->isOpen());
    line->unplug();
    QCoreApplication::processEvents();
    QCOMPARE(failures.count(), 1);
}

void TestFakes::lineEventReachesOnlyTheOpenDevice()
{
    FakeSerialBus bus;
    FakeLine *line = bus.addLine(1);
    auto device = bus.create();
    QSignalSpy events(device.get(), &SerialDevice::lineEvent);
    QString error;
    QVERIFY(device->open(line->path(), &error));
    line->sendLineEvent(SerialDevice::FramingError);
    QCoreApplication::processEvents();
    QCOMPARE(events.count(), 1);
    QCOMPARE(events.at(0).at(0).toInt(), 1004);
    // Posted during one open, never delivered to the next.
    line->sendLineEvent(SerialDevice::Ring);
    device->close();
    QVERIFY(device->open(line->path(), &error));
    QCoreApplication::processEvents();
    QCOMPARE(events.count(), 1);
}

void TestFakes::manualClockWrapsAtMidnight()
{
    ManualClock clock;
    clock.tod = QTime(23, 59, 59, 500);
    clock.settle(2000);
    QCOMPARE(clock.settles, QList<int>{2000});
    QCOMPARE(clock.timeOfDay(), QTime(0, 0, 1, 500));
    QCOMPARE(clock.today(), QDate(2016, 9, 8));
    QCOMPARE(clock.monotonicMs(), 2000);

    bool handled = false;
    QMetaObject::invokeMethod(
        this, [&handled] { handled = true; }, Qt::QueuedConnection);
    clock.settle(10);
    QVERIFY(!handled);
    clock.processEventsFor(25);
    QVERIFY(handled);
    QCOMPARE(clock.monotonicMs(), 2035);
}

void TestFakes::messageBoxAnswers_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QList<MessageBoxes::Answer>>("scripted");
    QTest::addColumn<int>("expected");

    using A = MessageBoxes::Answer;
    using B = MessageBoxes::Buttons;
    QTest::newRow("ok by default") << int(B::Ok) << QList<A>{} << int(A::Ok);
    QTest::newRow("ok-cancel by default") << int(B::OkCancel) << QList<A>{} << int(A::Ok);
    QTest::newRow("yes-no by default") << int(B::YesNo) << QList<A>{} << int(A::Yes);
    QTest::newRow("scripted cancel") << int(B::OkCancel) << QList<A>{A::Cancel} << int(A::Cancel);
}

void TestFakes::messageBoxAnswers()
{
    QFETCH(int, buttons);
    QFETCH(QList<MessageBoxes::Answer>, scripted);
    QFETCH(int, expected);

    FakeMessageBoxes boxes;
    boxes.answers = scripted;
    QString seen;
    boxes.onShow = [&seen](const QString &text) { seen = text; };
    const auto answer =
        boxes.show(QStringLiteral("texto"), MessageBoxes::Buttons(buttons), MessageBoxes::Icon::Exclamation);
    QCOMPARE(int(answer), expected);
    QCOMPARE(seen, QStringLiteral("texto"));
    QCOMPARE(boxes.texts(), QStringList{"texto"});
    QCOMPARE(boxes.shown.at(0).icon, MessageBoxes::Icon::Exclamation);
    QVERIFY(boxes.answers.isEmpty());
}

void TestFakes::fileDialogRepliesThenCancels()
{
    FakeFileDialogs dialogs;
    dialogs.replies = {QStringLiteral("/tmp/a.csv")};
    QCOMPARE(dialogs.saveFile("datos excel (*.CSV)|*.CSV", "C:\\Mis Documentos\\", "x.csv"), "/tmp/a.csv");
    QCOMPARE(dialogs.openFile("datos base (*.rgt)|*.rgt", "C:\\"), QString());
    QCOMPARE(dialogs.asked.size(), 2);
    QVERIFY(dialogs.asked.at(0).save);
    QCOMPARE(dialogs.asked.at(0).proposed, QStringLiteral("x.csv"));
    QVERIFY(!dialogs.asked.at(1).save);
}

void TestFakes::saveDialogAddsItsSuffix()
{
    FakeFileDialogs dialogs;
    dialogs.replies = {QStringLiteral("/datos/Sta. Rosa 7_9_2016"), QStringLiteral("/datos/norte.csv")};
    QCOMPARE(
        dialogs.saveFile("datos excel (*.CSV)|*.CSV", "C:\\Mis Documentos\\", "Sta. Rosa 7_9_2016", "CSV"),
        QStringLiteral("/datos/Sta. Rosa 7_9_2016.CSV"));
    QCOMPARE(dialogs.saveFile("datos excel (*.CSV)|*.CSV", "C:\\Mis Documentos\\", "x", "CSV"),
             QStringLiteral("/datos/norte.csv"));
    QCOMPARE(dialogs.asked.at(0).suffix, QStringLiteral("CSV"));
    // Cancelled: nothing to add a suffix to.
    QCOMPARE(dialogs.saveFile("datos excel (*.CSV)|*.CSV", "C:\\Mis Documentos\\", "x", "CSV"), QString());
}

void TestFakes::memoryFilesFailuresKeepContents()
{
    MemoryFiles files;
    files.files.insert("/a", "old");
    QString error;
    files.failWrite = true;
    QVERIFY(!files.writeAll("/a", "new", &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(files.files.value("/a"), QByteArray("old"));
    files.failWrite = false;
    QCOMPARE(files.readPrefix("/a", 2, &error).value_or("none"), QByteArray("ol"));
    files.failRead = true;
    QVERIFY(!files.readPrefix("/a", 2, &error).has_value());
}

void TestFakes::memoryFilesNewWritesAndLinks()
{
    MemoryFiles files;
    files.files.insert("/datos/base.rgt", "base");
    files.links.insert("/datos/enlace.rgt", "/datos/base.rgt");
    files.links.insert("/carpeta", "/datos");
    QString error;
    QCOMPARE(files.writeNew("/datos/base.rgt", "new", &error), Files::NewFile::NameTaken);
    QCOMPARE(files.writeNew("/datos/enlace.rgt", "new", &error), Files::NewFile::NameTaken);
    QCOMPARE(files.files.value("/datos/base.rgt"), QByteArray("base"));
    QCOMPARE(files.writeNew("/datos/nuevo.rgt", "new", &error), Files::NewFile::Written);
    QCOMPARE(files.files.value("/datos/nuevo.rgt"), QByteArray("new"));

    // Another program that takes a name first leaves its own file there.
    files.takenByAnother = {QStringLiteral("/datos/otro.rgt")};
    QCOMPARE(files.writeNew("/datos/otro.rgt", "mine", &error), Files::NewFile::NameTaken);
    QCOMPARE(files.files.value("/datos/otro.rgt"), files.otherBytes);

    files.failWritesTo = {QStringLiteral("/datos/roto.rgt")};
    QCOMPARE(files.writeNew("/datos/roto.rgt", "x", &error), Files::NewFile::Failed);
    QVERIFY(!files.files.contains("/datos/roto.rgt"));

    QVERIFY(files.remove("/datos/nuevo.rgt", &error));
    QVERIFY(!files.remove("/datos/nuevo.rgt", &error));
    QCOMPARE(files.removed, QStringList{"/datos/nuevo.rgt"});

    QVERIFY(files.sameFile("/datos/enlace.rgt", "/datos/base.rgt"));
    QVERIFY(files.sameFile("/carpeta/base.rgt", "/datos/./base.rgt"));
    QVERIFY(!files.sameFile("/datos/otro.rgt", "/datos/base.rgt"));
    // Reads and writes through a link reach the file it leads to.
    QCOMPARE(files.readPrefix("/datos/enlace.rgt", 10, &error).value_or("none"), QByteArray("base"));

    QVERIFY(!files.readPrefix("/datos/falta.rgt", 10, &error));
    QCOMPARE(error, QStringLiteral("no existe"));
    files.namedFailures = true;
    QVERIFY(!files.readPrefix("/datos/falta.rgt", 10, &error));
    QCOMPARE(error, QStringLiteral("no se puede leer /datos/falta.rgt: no existe"));
}

void TestFakes::platformStartsWithTheRequiredRegionalValues()
{
    FakePlatform fake;
    const Platform p = fake.platform();
    QCOMPARE(p.regional->read("iDigits"), "2");
    QCOMPARE(p.regional->read("sThousand"), ",");
    QCOMPARE(p.regional->read("sDecimal"), ".");
    QCOMPARE(p.regional->read("sShortDate"), "dd/MM/yyyy");
    QCOMPARE(p.regional->read("sTimeFormat"), "HH:mm:ss");
    QCOMPARE(p.regional->read("sList"), ",");
    QCOMPARE(p.regional->read("sMonDecimalSep"), ".");
    QCOMPARE(p.regional->read("sMonThousandSep"), ",");
    QCOMPARE(fake.regional.values.size(), 8);
    QVERIFY(p.serial == &fake.bus && p.ports == &fake.bus && p.clock == &fake.clock);
    QVERIFY(p.messages == &fake.messages && p.dialogs == &fake.dialogs && p.files == &fake.files);
    QVERIFY(p.opener == &fake.opener);
}

void TestFakes::scaledClockShortensWaits()
{
    ScaledClock clock(10.0, 20);
    QElapsedTimer real;
    real.start();
    clock.settle(2000);
    clock.processEventsFor(1000);
    QCOMPARE(clock.settles, QList<int>{2000});
    // Generous: 2 s of settle and 1 s of reply wait take 20 ms and 100 ms of real time.
    QVERIFY2(real.elapsed() < 2000, qPrintable(QString::number(real.elapsed())));
    QVERIFY(clock.monotonicMs() >= 1000);
}

QTEST_GUILESS_MAIN(TestFakes)
#include "tst_fakes.moc"
