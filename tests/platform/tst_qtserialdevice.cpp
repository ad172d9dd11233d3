// SPDX-License-Identifier: GPL-3.0-or-later
#include "ordinaryuser.h"
#include "qtserialdevice.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal: the test plays the logger on the master side, the device opens the slave by its path.
class Pty
{
public:
    Pty()
    {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        slavePath = QString::fromLocal8Bit(name);
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
    }
    ~Pty()
    {
        closeMaster();
        if (slave >= 0)
            ::close(slave);
    }
    bool ok() const { return master >= 0 && slave >= 0; }
    void send(const QByteArray &bytes) const
    {
        QVERIFY(::write(master, bytes.constData(), bytes.size()) == bytes.size());
    }
    // Reads what the device wrote until count bytes came or the time ran out.
    QByteArray receive(int count, int timeoutMs = 3000) const
    {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (got.size() < count && timer.elapsed() < timeoutMs) {
            pollfd fd{master, POLLIN, 0};
            if (::poll(&fd, 1, 50) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
        }
        return got;
    }
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }

    int master = -1;
    int slave = -1;
    QString slavePath;
};

class TestQtSerialDevice : public QObject
{
    Q_OBJECT
private slots:
    void opensAPtyDespiteRefusedLineControls();
    void bytesBothWays_data();
    void bytesBothWays();
    void closeDeliversTheLastWrittenByte();
    void staleBytesNeverReachANewOpen();
    void closedMasterFailsOnce();
    void missingPathFails();
    void openFailuresSayWhy_data();
    void openFailuresSayWhy();
    void pathWithoutPermissionFails();
    void writeOnAClosedDeviceFails();
    void hostErrorsAsLineEvents_data();
    void hostErrorsAsLineEvents();
};

void TestQtSerialDevice::opensAPtyDespiteRefusedLineControls()
{
    Pty pty;
    QVERIFY(pty.ok());
    QtSerialDevice device;
    QSignalSpy events(&device, &SerialDevice::lineEvent);
    QSignalSpy failures(&device, &SerialDevice::failed);
    QString error;
    QVERIFY2(device.open(pty.slavePath, &error), qPrintable(error));
    QVERIFY(device.isOpen());
    // Let the modem-line poll run a few times: a pty refuses it, which is no line event.
    QTest::qWait(350);
    QCOMPARE(events.count(), 0);
    QCOMPARE(failures.count(), 0);
    QVERIFY(device.isOpen());
}

void TestQtSerialDevice::bytesBothWays_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("one byte") << QByteArray("\x55", 1);
    QTest::newRow("every byte value") << [] {
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        return all;
    }();
    QTest::newRow("a download block") << QByteArray(64, '\xAA');
}

void TestQtSerialDevice::bytesBothWays()
{
    QFETCH(QByteArray, bytes);
    Pty pty;
    QVERIFY(pty.ok());
    QtSerialDevice device;
    QString error;
    QVERIFY2(device.open(pty.slavePath, &error), qPrintable(error));

    QVERIFY(device.write(bytes));
    QCOMPARE(pty.receive(bytes.size()), bytes);

    QByteArray got;
    connect(&device, &SerialDevice::readyRead, this, [&] { got += device.readAll(); });
    pty.send(bytes);
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), bytes.size(), 3000);
    QCOMPARE(got, bytes);
}

void TestQtSerialDevice::closeDeliversTheLastWrittenByte()
{
    Pty pty;
    QVERIFY(pty.ok());
    QtSerialDevice device;
    QString error;
    QVERIFY2(device.open(pty.slavePath, &error), qPrintable(error));
    QVERIFY(device.write(QByteArray("\xBE", 1)));
    device.close();
    QVERIFY(!device.isOpen());
    QCOMPARE(pty.receive(1), QByteArray("\xBE", 1));
}

void TestQtSerialDevice::staleBytesNeverReachANewOpen()
{
    Pty pty;
    QVERIFY(pty.ok());
    QtSerialDevice device;
    QString error;
    QVERIFY2(device.open(pty.slavePath, &error), qPrintable(error));
    // Arrives while open but is never read.
    pty.send("left unread");
    QTest::qWait(100);
    device.close();
    // Arrives while nobody has the port open.
    pty.send("before the open");
    QVERIFY2(device.open(pty.slavePath, &error), qPrintable(error));

    QByteArray got;
    connect(&device, &SerialDevice::readyRead, this, [&] { got += device.readAll(); });
    pty.send("fresh");
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), 5, 3000);
    QCOMPARE(got, QByteArray("fresh"));
}

void TestQtSerialDevice::closedMasterFailsOnce()
{
    Pty pty;
    QVERIFY(pty.ok());
    QtSerialDevice device;
    QSignalSpy failures(&device, &SerialDevice::failed);
    QSignalSpy events(&device, &SerialDevice::lineEvent);
    QString error;
    QVERIFY2(device.open(pty.slavePath, &error), qPrintable(error));
    pty.closeMaster();
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, 3000);
    // The reason names the condition, not whatever the host's last error number happened to be.
    QVERIFY2(failures.at(0).at(0).toString().startsWith(QStringLiteral("dispositivo desconectado")),
             qPrintable(failures.at(0).at(0).toString()));
    QVERIFY2(failures.at(0).at(0).toString().contains(pty.slavePath),
             qPrintable(failures.at(0).at(0).toString()));
    QVERIFY(!device.isOpen());
    QVERIFY(!device.write("x"));
    // A dead device keeps raising errors; none of them reaches the program a second time.
    QTest::qWait(300);
    QCOMPARE(failures.count(), 1);
    QCOMPARE(events.count(), 0);
}

void TestQtSerialDevice::missingPathFails()
{
    QtSerialDevice device;
    QString error;
    QVERIFY(!device.open(QStringLiteral("/dev/telelog-no-such-device"), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!device.isOpen());
}

// Run under LANG=C: the sentence is the program's own, in Spanish and naming the device, whatever the host's
// words in brackets after it.
void TestQtSerialDevice::openFailuresSayWhy_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("why");
    QTest::newRow("no such device")
        << "missing"
        << ": el dispositivo no existe \\(compruebe que el adaptador está conectado\\) \\(.+\\)";
    QTest::newRow("a folder") << "folder"
                              << ": es una carpeta, no un puerto serie";
    QTest::newRow("a plain file") << "file"
                                  << ": no es un puerto serie \\(.+\\)";
    QTest::newRow("held by another program") << "busy"
                                             << ": otro programa lo está usando \\(.+\\)";
}

void TestQtSerialDevice::openFailuresSayWhy()
{
    QFETCH(QString, fault);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Pty pty;
    QVERIFY(pty.ok());
    QtSerialDevice holder;
    QString path = dir.filePath(QStringLiteral("ttyUSB9"));
    if (fault == QStringLiteral("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (fault == QStringLiteral("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (fault == QStringLiteral("busy")) {
        path = pty.slavePath;
        QString error;
        QVERIFY2(holder.open(path, &error), qPrintable(error));
    }
    QtSerialDevice device;
    QString error;
    QVERIFY(!device.open(path, &error));
    QVERIFY(!device.isOpen());
    const QRegularExpression expected(QRegularExpression::anchoredPattern(
        QStringLiteral("no se puede abrir ") + QRegularExpression::escape(path) + why));
    QVERIFY2(expected.match(error).hasMatch(), qPrintable(error));
}

void TestQtSerialDevice::pathWithoutPermissionFails()
{
    TELELOG_RUN_AS_ORDINARY_USER();
    Pty pty;
    QVERIFY(pty.ok());
    const QByteArray path = pty.slavePath.toLocal8Bit();
    struct stat before
    {
    };
    QVERIFY(::stat(path.constData(), &before) == 0);
    QVERIFY(::chmod(path.constData(), 0) == 0);
    QtSerialDevice device;
    QString error;
    const bool opened = device.open(pty.slavePath, &error);
    ::chmod(path.constData(), before.st_mode & 07777);
    QVERIFY(!opened);
    // What to do about it: the group that owns the device, and a new session for the new group to count.
    const group *owner = ::getgrgid(before.st_gid);
    QVERIFY(owner);
    const QString group = QString::fromLocal8Bit(owner->gr_name);
    QVERIFY2(
        error.startsWith(QStringLiteral("no se puede abrir %1: el usuario no tiene permiso para usarlo: "
                                        "añádalo al grupo %2 (sudo usermod -aG %2 $USER) y después cierre la "
                                        "sesión y vuelva a entrar (")
                             .arg(pty.slavePath, group)),
        qPrintable(error));
}

void TestQtSerialDevice::writeOnAClosedDeviceFails()
{
    QtSerialDevice device;
    QVERIFY(!device.write("x"));
    QVERIFY(device.readAll().isEmpty());
}

void TestQtSerialDevice::hostErrorsAsLineEvents_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("gone");

    // -1: no line event.
    QTest::newRow("refused line control") << int(QSerialPort::UnsupportedOperationError) << -1 << false;
    QTest::newRow("own bounded wait") << int(QSerialPort::TimeoutError) << -1 << false;
    QTest::newRow("no error") << int(QSerialPort::NoError) << -1 << false;
    QTest::newRow("unplugged") << int(QSerialPort::ResourceError) << -1 << true;
    QTest::newRow("hung up") << int(QSerialPort::ReadError) << -1 << true;
    QTest::newRow("write error") << int(QSerialPort::WriteError) << int(SerialDevice::Unknown) << false;
    QTest::newRow("unknown error") << int(QSerialPort::UnknownError) << int(SerialDevice::Unknown) << false;
}

void TestQtSerialDevice::hostErrorsAsLineEvents()
{
    QFETCH(int, error);
    QFETCH(int, code);
    QFETCH(bool, gone);
    const auto hostError = QSerialPort::SerialPortError(error);
    QCOMPARE(QtSerialDevice::lineEventFor(hostError).value_or(-1), code);
    QCOMPARE(QtSerialDevice::isDeviceGone(hostError), gone);
}

QTEST_GUILESS_MAIN(TestQtSerialDevice)
#include "tst_qtserialdevice.moc"
