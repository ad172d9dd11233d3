// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

// The program's arguments: --help and --version answered on standard output, anything else refused in one
// line with status 2, and both answered by the real program where no display exists.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void withoutADisplay_data();
    void withoutADisplay();
};

void TestCommandLine::initTestCase()
{
    setUpApplication(*QCoreApplication::instance());
}

void TestCommandLine::answers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("runWindow");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("outContains");
    QTest::addColumn<QString>("errContains");

    const QString help = QStringLiteral("-v, --version");
    const QString version = QStringLiteral("TeleLog " TELELOG_VERSION "\n");
    QTest::newRow("no argument") << QStringList{} << true << 0 << QString() << QString();
    QTest::newRow("--help") << QStringList{"--help"} << false << 0 << help << QString();
    QTest::newRow("-h") << QStringList{"-h"} << false << 0 << help << QString();
    QTest::newRow("--version") << QStringList{"--version"} << false << 0 << version << QString();
    QTest::newRow("-v") << QStringList{"-v"} << false << 0 << version << QString();
    QTest::newRow("unknown option") << QStringList{"--puerto=3"} << false << 2 << QString()
                                    << QStringLiteral("telelog: ");
    QTest::newRow("unknown short options")
        << QStringList{"-platform", "xcb"} << false << 2 << QString() << QStringLiteral("telelog: ");
    QTest::newRow("a port name") << QStringList{"/dev/ttyUSB0"} << false << 2 << QString()
                                 << QStringLiteral("/dev/ttyUSB0");
    QTest::newRow("help with a stray argument")
        << QStringList{"--help", "COM3"} << false << 0 << help << QString();
}

void TestCommandLine::answers()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, runWindow);
    QFETCH(int, status);
    QFETCH(QString, outContains);
    QFETCH(QString, errContains);

    const CommandLineAnswer answer = readCommandLine(QStringList{QStringLiteral("telelog")} + arguments);
    QCOMPARE(answer.runWindow, runWindow);
    QCOMPARE(answer.status, status);
    if (outContains.isEmpty())
        QCOMPARE(answer.out, QString());
    else
        QVERIFY2(answer.out.contains(outContains), qPrintable(answer.out));
    if (errContains.isEmpty()) {
        QCOMPARE(answer.err, QString());
    } else {
        QVERIFY2(answer.err.contains(errContains), qPrintable(answer.err));
        // One line: a script or a person reads the reason at once.
        QCOMPARE(answer.err.count(u'\n'), 1);
        QVERIFY(answer.err.endsWith(u'\n'));
    }
}

void TestCommandLine::withoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("errLines");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << QStringLiteral("Muestra esta ayuda.") << 0;
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QStringLiteral("TeleLog " TELELOG_VERSION)
                               << 0;
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << QString() << 1;
}

void TestCommandLine::withoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(int, errLines);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TELELOG_PATH), arguments);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QString stdOut = QString::fromUtf8(program.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(program.readAllStandardError());
    if (out.isEmpty())
        QCOMPARE(stdOut, QString());
    else
        QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    QCOMPARE(stdErr.count(u'\n'), errLines);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
