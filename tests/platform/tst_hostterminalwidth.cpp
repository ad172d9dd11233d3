// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostterminalwidth.h"

#include <QTest>

#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

class TestHostTerminalWidth : public QObject
{
    Q_OBJECT
private slots:
    void choose_data();
    void choose();
    void standardErrorOnATerminal();
};

void TestHostTerminalWidth::choose_data()
{
    QTest::addColumn<int>("terminal");
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<int>("columns");
    QTest::newRow("the terminal tells") << 132 << QByteArray("100") << 132;
    QTest::newRow("then COLUMNS") << 0 << QByteArray("100") << 100;
    QTest::newRow("COLUMNS with blanks") << 0 << QByteArray(" 90 ") << 90;
    QTest::newRow("COLUMNS not a number") << 0 << QByteArray("ancho") << 80;
    QTest::newRow("COLUMNS negative") << 0 << QByteArray("-5") << 80;
    QTest::newRow("nothing tells") << 0 << QByteArray() << 80;
}

void TestHostTerminalWidth::choose()
{
    QFETCH(int, terminal);
    QFETCH(QByteArray, variable);
    QFETCH(int, columns);
    QCOMPARE(HostTerminalWidth::choose(terminal, variable), columns);
}

void TestHostTerminalWidth::standardErrorOnATerminal()
{
    // Standard error put on a pseudo-terminal of a known size for a moment, then resized.
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_col = 57;
    size.ws_row = 20;
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, &size) == 0);
    const int saved = ::dup(STDERR_FILENO);
    QVERIFY(saved >= 0);
    ::dup2(slave, STDERR_FILENO);
    const HostTerminalWidth width;
    const int before = width.columns();
    size.ws_col = 101;
    ::ioctl(master, TIOCSWINSZ, &size);
    const int after = width.columns();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(slave);
    ::close(master);
    QCOMPARE(before, 57);
    QCOMPARE(after, 101);
}

QTEST_GUILESS_MAIN(TestHostTerminalWidth)
#include "tst_hostterminalwidth.moc"
