// SPDX-License-Identifier: GPL-3.0-or-later
#include "comportcontrol.h"
#include "serialdevice.h"

#include <QTest>

// The line settings an rfc2217:// port asks of its server, and what counts as the server confirming them.
class TestComPortControl : public QObject
{
    Q_OBJECT
private slots:
    void requestsOnTheWire();
    void answers_data();
    void answers();
    void notifications_data();
    void notifications();
};

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

// The server's five answers as ser2net gives them for 19200 8N1 without flow control.
QList<QByteArray> confirmations()
{
    return {bytes({101, 0x00, 0x00, 0x4B, 0x00}), bytes({102, 8}), bytes({103, 1}), bytes({104, 1}),
            bytes({105, 1})};
}

} // namespace

void TestComPortControl::requestsOnTheWire()
{
    QCOMPARE(ComPortControl::requests(),
             (QList<QByteArray>{bytes({1, 0x00, 0x00, 0x4B, 0x00}), bytes({2, 8}), bytes({3, 1}),
                                bytes({4, 1}), bytes({5, 1}), bytes({5, 9}), bytes({5, 12})}));
}

void TestComPortControl::answers_data()
{
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QStringList>("unanswered");

    QTest::newRow("all five as asked") << confirmations() << true << QString() << QStringList{};
    QList<QByteArray> withLines = confirmations();
    withLines.insert(2, bytes({105, 9}));
    withLines.append(bytes({105, 12}));
    QTest::newRow("DTR and RTS answers are no flow control")
        << withLines << true << QString() << QStringList{};
    QTest::newRow("nothing answered yet")
        << QList<QByteArray>{} << false << QString()
        << QStringList{"velocidad", "bits de datos", "paridad", "bits de parada", "control de flujo"};
    QTest::newRow("stop bits and flow control missing") << confirmations().mid(0, 3) << false << QString()
                                                        << QStringList{"bits de parada", "control de flujo"};
    QList<QByteArray> slow = confirmations();
    slow[0] = bytes({101, 0x00, 0x00, 0x25, 0x80});
    QTest::newRow("another speed") << slow << false
                                   << QStringLiteral("velocidad 9600 baudios en lugar de 19200")
                                   << QStringList{};
    QList<QByteArray> seven = confirmations();
    seven[1] = bytes({102, 7});
    QTest::newRow("seven data bits") << seven << false << QStringLiteral("7 bits de datos en lugar de 8")
                                     << QStringList{};
    QList<QByteArray> even = confirmations();
    even[2] = bytes({103, 3});
    QTest::newRow("even parity") << even << false << QStringLiteral("paridad par en lugar de sin paridad")
                                 << QStringList{};
    QList<QByteArray> twoStops = confirmations();
    twoStops[3] = bytes({104, 2});
    QTest::newRow("two stop bits") << twoStops << false
                                   << QStringLiteral("2 bits de parada en lugar de 1 bit de parada")
                                   << QStringList{};
    QList<QByteArray> hardware = confirmations();
    hardware[4] = bytes({105, 3});
    QTest::newRow("hardware flow control")
        << hardware << false
        << QStringLiteral("control de flujo por hardware en lugar de sin control de flujo") << QStringList{};
    QList<QByteArray> firstWrongKept = confirmations();
    firstWrongKept[0] = bytes({101, 0x00, 0x00, 0x25, 0x80});
    firstWrongKept[1] = bytes({102, 7});
    QTest::newRow("the first wrong answer is the one told")
        << firstWrongKept << false << QStringLiteral("velocidad 9600 baudios en lugar de 19200")
        << QStringList{};
    QList<QByteArray> requestsEchoed = {bytes({1, 0x00, 0x00, 0x4B, 0x00}), bytes({2, 8}), bytes({3, 1}),
                                        bytes({4, 1}), bytes({5, 1})};
    QTest::newRow("the program's own codes are no answers")
        << requestsEchoed << false << QString()
        << QStringList{"velocidad", "bits de datos", "paridad", "bits de parada", "control de flujo"};
    QList<QByteArray> truncated = confirmations();
    truncated[0] = bytes({101, 0x4B, 0x00});
    QTest::newRow("a speed of the wrong length is no answer")
        << truncated << false << QString() << QStringList{"velocidad"};
}

void TestComPortControl::answers()
{
    QFETCH(QList<QByteArray>, answers);
    QFETCH(bool, confirmed);
    QFETCH(QString, refusal);
    QFETCH(QStringList, unanswered);
    ComPortControl control;
    for (const QByteArray &answer : std::as_const(answers))
        control.take(answer);
    QCOMPARE(control.confirmed(), confirmed);
    QCOMPARE(control.refusal().value_or(QString()), refusal);
    QCOMPARE(control.unanswered(), unanswered);
    QVERIFY(control.takeLineEvents().isEmpty());
}

void TestComPortControl::notifications_data()
{
    QTest::addColumn<QList<QByteArray>>("notices");
    QTest::addColumn<QList<int>>("events");

    QTest::newRow("line state: break, framing, overrun, parity")
        << QList<QByteArray>{bytes({106, 0x1E})}
        << QList<int>{SerialDevice::BreakReceived, SerialDevice::FramingError, SerialDevice::Overrun,
                      SerialDevice::ParityError};
    QTest::newRow("line state: data ready and empty buffers tell nothing")
        << QList<QByteArray>{bytes({106, 0x61})} << QList<int>{};
    QTest::newRow("modem state: CTS, DSR and CD changed")
        << QList<QByteArray>{bytes({107, 0x0B})}
        << QList<int>{SerialDevice::CtsChanged, SerialDevice::DsrChanged, SerialDevice::CdChanged};
    QTest::newRow("modem state without a change") << QList<QByteArray>{bytes({107, 0xB0})} << QList<int>{};
    QTest::newRow("each rise of the ring indicator rings")
        << QList<QByteArray>{bytes({107, 0x00}), bytes({107, 0x40}), bytes({107, 0x40}), bytes({107, 0x04}),
                             bytes({107, 0x40})}
        << QList<int>{SerialDevice::Ring, SerialDevice::Ring};
    QTest::newRow("a ring already on when first told is no new ring")
        << QList<QByteArray>{bytes({107, 0x40})} << QList<int>{};
}

void TestComPortControl::notifications()
{
    QFETCH(QList<QByteArray>, notices);
    QFETCH(QList<int>, events);
    ComPortControl control;
    for (const QByteArray &notice : std::as_const(notices))
        control.take(notice);
    QCOMPARE(control.takeLineEvents(), events);
    QVERIFY(control.takeLineEvents().isEmpty());
    QVERIFY(!control.confirmed());
}

QTEST_GUILESS_MAIN(TestComPortControl)
#include "tst_comportcontrol.moc"
