// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/liveframe.h"

#include <QTest>

#include <array>

class TestLiveFrame : public QObject
{
    Q_OBJECT

private slots:
    void exampleFrame();
    void readings_data();
    void readings();
};

using Frame = std::array<quint8, kLiveFrameBytes>;

static Frame exampleBytes()
{
    Frame f{};
    const quint8 readings[] = {0x02, 0xBC, 0x02, 0x58, 0x50, 0x00, 0x96, 0x01,
                               0x2C, 0x00, 0x0E, 0x00, 0x03, 0x00, 0x7D};
    std::copy(std::begin(readings), std::end(readings), f.begin() + 3);
    // The unused leading and trailing bytes must not matter.
    f[0] = 0xBE;
    f[1] = 0xFF;
    f[2] = 0x12;
    f.back() = 0x99;
    return f;
}

void TestLiveFrame::exampleFrame()
{
    const Frame f = exampleBytes();
    QCOMPARE(decodeLiveFrame(f.data()), QByteArray("[RH%]= 64%\r\n"
                                                   "Temp[\xBA"
                                                   "C]= 22.5\xBA"
                                                   "C\r\n"
                                                   "Dir Viento [\xBA]= 180\r\n"
                                                   "vel Viento [Km/h]= 5\r\n"
                                                   "Rad Solar kW/m2= .792\r\n"
                                                   "Presion Atm [kPa]= 100.7\r\n"
                                                   "Pluv [mm]= .6\r\n"
                                                   "Evaporacion= 1.25\r\n"));
}

void TestLiveFrame::readings_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("negative temperature") << 5 << QByteArray("\xFF\x38", 2) << 1
                                          << QByteArray("Temp[\xBA"
                                                        "C]=-57.5\xBA"
                                                        "C");
    QTest::newRow("humidity pair is signed")
        << 3 << QByteArray("\xFF\xFF", 2) << 0 << QByteArray("[RH%]=-27%");
    QTest::newRow("pressure high byte 4 is no reading")
        << 12 << QByteArray("\x04\x00", 2) << 5 << QByteArray("Presion Atm [kPa]= 88.1");
    QTest::newRow("pressure high byte FF is no reading")
        << 12 << QByteArray("\xFF\x10", 2) << 5 << QByteArray("Presion Atm [kPa]= 88.1");
    QTest::newRow("pressure 03 FF") << 12 << QByteArray("\x03\xFF", 2) << 5
                                    << QByteArray("Presion Atm [kPa]= 1007.8");
    QTest::newRow("direction FF") << 7 << QByteArray("\xFF", 1) << 2
                                  << QByteArray("Dir Viento [\xBA]= 573.8");
    QTest::newRow("direction 0") << 7 << QByteArray("\x00", 1) << 2 << QByteArray("Dir Viento [\xBA]= 0");
    QTest::newRow("wind speed raw 0")
        << 8 << QByteArray("\x00\x00", 2) << 3 << QByteArray("vel Viento [Km/h]=-25");
    QTest::newRow("radiation negative pair")
        << 10 << QByteArray("\xFF\x9C", 2) << 4 << QByteArray("Rad Solar kW/m2=-.264");
    QTest::newRow("rainfall is a pair")
        << 14 << QByteArray("\x01\x00", 2) << 6 << QByteArray("Pluv [mm]= 51.2");
    QTest::newRow("evaporation negative")
        << 16 << QByteArray("\x80\x00", 2) << 7 << QByteArray("Evaporacion=-327.68");
}

void TestLiveFrame::readings()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(QByteArray, expected);

    Frame f = exampleBytes();
    for (int i = 0; i < bytes.size(); ++i)
        f[offset + i] = quint8(bytes[i]);
    const QByteArray text = decodeLiveFrame(f.data());
    QVERIFY(text.endsWith("\r\n"));
    const QList<QByteArray> lines = text.chopped(2).split('\n');
    QCOMPARE(lines.size(), 8);
    for (const QByteArray &l : lines.first(7))
        QVERIFY(l.endsWith('\r'));
    QCOMPARE(lines.at(line).chopped(line < 7 ? 1 : 0), expected);
}

QTEST_APPLESS_MAIN(TestLiveFrame)
#include "tst_liveframe.moc"
