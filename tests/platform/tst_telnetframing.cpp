// SPDX-License-Identifier: GPL-3.0-or-later
#include "telnetframing.h"

#include <QTest>

// The telnet framing of rfc2217:// ports, fed as a server sends it: whole, byte by byte, and cut at every
// point, which must all come out the same.
class TestTelnetFraming : public QObject
{
    Q_OBJECT
private slots:
    void encodeData_data();
    void encodeData();
    void receiveInAnyPieces_data();
    void receiveInAnyPieces();
    void negotiation_data();
    void negotiation();
    void noAnswerLoops();
    void carriageReturnOfAServerNotBinary();
    void overlongSubnegotiationIsDropped();
    void subnegotiationSurvivesPiecesOfDoubledFF();
};

namespace {

constexpr char Iac = char(0xFF);

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

// A framing that has offered its options and been granted all of them, as after connecting to ser2net.
TelnetFraming negotiated()
{
    TelnetFraming framing;
    framing.start();
    framing.receive(bytes({0xFF, 0xFD, 44, 0xFF, 0xFD, 0, 0xFF, 0xFD, 3, 0xFF, 0xFB, 0, 0xFF, 0xFB, 3}));
    return framing;
}

struct Collected
{
    QByteArray data;
    QByteArray reply;
    QList<QByteArray> subnegotiations;
};

Collected collect(TelnetFraming &framing, const QList<QByteArray> &pieces)
{
    Collected all;
    for (const QByteArray &piece : pieces) {
        const TelnetFraming::Received r = framing.receive(piece);
        all.data += r.data;
        all.reply += r.reply;
        for (const auto &sub : r.subnegotiations)
            all.subnegotiations.append(QByteArray(1, char(sub.option)) + sub.parameters);
    }
    return all;
}

} // namespace

void TestTelnetFraming::encodeData_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("plain bytes") << true << bytes({0x55, 0xAA, 0x00}) << bytes({0x55, 0xAA, 0x00});
    QTest::newRow("one 0xFF doubled") << true << bytes({0xFF}) << bytes({0xFF, 0xFF});
    QTest::newRow("a run of 0xFF, each doubled") << true << bytes({0x01, 0xFF, 0xFF, 0xFF, 0x02})
                                                 << bytes({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02});
    QTest::newRow("command-like bytes are data")
        << true << bytes({0xFA, 0xFB, 0xF0}) << bytes({0xFA, 0xFB, 0xF0});
    QTest::newRow("CR as it is once binary") << true << bytes({0x0D, 0x0A}) << bytes({0x0D, 0x0A});
    QTest::newRow("CR padded while not binary") << false << bytes({0x0D, 0x41}) << bytes({0x0D, 0x00, 0x41});
    QTest::newRow("0xFF doubled while not binary") << false << bytes({0xFF}) << bytes({0xFF, 0xFF});
}

void TestTelnetFraming::encodeData()
{
    QFETCH(bool, binary);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, wire);
    TelnetFraming framing = binary ? negotiated() : TelnetFraming();
    QCOMPARE(framing.local(TelnetFraming::Binary) == TelnetFraming::State::Yes, binary);
    QCOMPARE(framing.encodeData(data), wire);
}

void TestTelnetFraming::receiveInAnyPieces_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<QByteArray>>("subnegotiations");

    // A block of the memory image: every 0xFF doubled on the wire.
    QByteArray block;
    QByteArray wire;
    for (int i = 0; i < 64; ++i) {
        const char c = i % 3 == 0 ? char(0xFF) : char(i);
        block.append(c);
        wire.append(c);
        if (c == Iac)
            wire.append(c);
    }
    QTest::newRow("a block full of 0xFF") << wire << block << QList<QByteArray>{};
    QTest::newRow("data around a baud-rate answer")
        << bytes({0x55, 0xFF, 0xFA, 44, 101, 0x00, 0x00, 0x4B, 0x00, 0xFF, 0xF0, 0xAA}) << bytes({0x55, 0xAA})
        << QList<QByteArray>{bytes({44, 101, 0x00, 0x00, 0x4B, 0x00})};
    QTest::newRow("0xFF inside a subnegotiation, doubled")
        << bytes({0xFF, 0xFA, 44, 107, 0xFF, 0xFF, 0xFF, 0xF0}) << QByteArray()
        << QList<QByteArray>{bytes({44, 107, 0xFF})};
    QTest::newRow("commands that carry nothing for the line")
        << bytes({0x31, 0xFF, 0xF1, 0x32, 0xFF, 0xF9, 0x33, 0xFF, 0xF2, 0x34}) << QByteArray("1234")
        << QList<QByteArray>{};
    QTest::newRow("two subnegotiations back to back")
        << bytes({0xFF, 0xFA, 44, 102, 8, 0xFF, 0xF0, 0xFF, 0xFA, 44, 103, 1, 0xFF, 0xF0}) << QByteArray()
        << QList<QByteArray>{bytes({44, 102, 8}), bytes({44, 103, 1})};
    QTest::newRow("a broken subnegotiation gives way to the command after it")
        << bytes({0xFF, 0xFA, 44, 106, 0xFF, 0xFA, 44, 102, 8, 0xFF, 0xF0, 0x41}) << QByteArray("A")
        << QList<QByteArray>{bytes({44, 102, 8})};
}

void TestTelnetFraming::receiveInAnyPieces()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, data);
    QFETCH(QList<QByteArray>, subnegotiations);

    QList<QList<QByteArray>> cuts;
    cuts.append({stream});
    QList<QByteArray> single;
    for (const char c : stream)
        single.append(QByteArray(1, c));
    cuts.append(single);
    for (qsizetype at = 1; at < stream.size(); ++at)
        cuts.append({stream.left(at), stream.mid(at)});

    for (const QList<QByteArray> &pieces : std::as_const(cuts)) {
        TelnetFraming framing = negotiated();
        const Collected got = collect(framing, pieces);
        QCOMPARE(got.data, data);
        QCOMPARE(got.subnegotiations, subnegotiations);
        QCOMPARE(got.reply, QByteArray());
    }
}

void TestTelnetFraming::negotiation_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("option");
    QTest::addColumn<bool>("ours");
    QTest::addColumn<int>("state");

    const int no = int(TelnetFraming::State::No);
    const int yes = int(TelnetFraming::State::Yes);
    const int wantYes = int(TelnetFraming::State::WantYes);
    const int refused = int(TelnetFraming::State::Refused);
    QTest::newRow("COM-PORT granted") << true << bytes({0xFF, 0xFD, 44}) << QByteArray() << 44 << true << yes;
    QTest::newRow("COM-PORT refused")
        << true << bytes({0xFF, 0xFE, 44}) << QByteArray() << 44 << true << refused;
    QTest::newRow("COM-PORT not answered yet")
        << true << QByteArray() << QByteArray() << 44 << true << wantYes;
    QTest::newRow("COM-PORT asked for by the server first")
        << false << bytes({0xFF, 0xFD, 44}) << bytes({0xFF, 0xFB, 44}) << 44 << true << yes;
    QTest::newRow("the server's echo refused")
        << true << bytes({0xFF, 0xFB, 1}) << bytes({0xFF, 0xFE, 1}) << 1 << false << no;
    QTest::newRow("echoing refused") << true << bytes({0xFF, 0xFD, 1}) << bytes({0xFF, 0xFC, 1}) << 1 << true
                                     << no;
    QTest::newRow("an unknown option refused")
        << true << bytes({0xFF, 0xFD, 24}) << bytes({0xFF, 0xFC, 24}) << 24 << true << no;
    QTest::newRow("the server's binary granted")
        << true << bytes({0xFF, 0xFB, 0}) << QByteArray() << 0 << false << yes;
    QTest::newRow("binary withdrawn by the server")
        << true << bytes({0xFF, 0xFB, 0, 0xFF, 0xFC, 0}) << bytes({0xFF, 0xFE, 0}) << 0 << false << no;
    QTest::newRow("binary asked to stop on our side")
        << true << bytes({0xFF, 0xFD, 0, 0xFF, 0xFE, 0}) << bytes({0xFF, 0xFC, 0}) << 0 << true << no;
    QTest::newRow("a refusal of what was never asked is no news")
        << false << bytes({0xFF, 0xFC, 3}) << QByteArray() << 3 << false << no;
}

void TestTelnetFraming::negotiation()
{
    QFETCH(bool, started);
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, reply);
    QFETCH(int, option);
    QFETCH(bool, ours);
    QFETCH(int, state);
    TelnetFraming framing;
    if (started) {
        QCOMPARE(framing.start(),
                 bytes({0xFF, 0xFB, 44, 0xFF, 0xFB, 0, 0xFF, 0xFB, 3, 0xFF, 0xFD, 0, 0xFF, 0xFD, 3}));
    }
    const TelnetFraming::Received r = framing.receive(server);
    QCOMPARE(r.reply, reply);
    QVERIFY(r.data.isEmpty());
    const TelnetFraming::State actual = ours ? framing.local(quint8(option)) : framing.remote(quint8(option));
    QCOMPARE(int(actual), state);
}

void TestTelnetFraming::noAnswerLoops()
{
    // ser2net's greeting crosses the program's offers: none of them is answered twice.
    TelnetFraming framing;
    framing.start();
    const TelnetFraming::Received greeting =
        framing.receive(bytes({0xFF, 0xFB, 3,    0xFF, 0xFD, 3,    0xFF, 0xFB, 1,    0xFF, 0xFE,
                               1,    0xFF, 0xFD, 0,    0xFF, 0xFB, 0,    0xFF, 0xFD, 44}));
    QCOMPARE(greeting.reply, bytes({0xFF, 0xFE, 1}));
    for (const quint8 option :
         {TelnetFraming::Binary, TelnetFraming::SuppressGoAhead, TelnetFraming::ComPort})
        QCOMPARE(framing.local(option), TelnetFraming::State::Yes);
    QCOMPARE(framing.remote(TelnetFraming::Binary), TelnetFraming::State::Yes);
    QCOMPARE(framing.remote(TelnetFraming::Echo), TelnetFraming::State::No);
    // Saying again what holds already changes nothing, so it is not answered; an offer refused is refused
    // again.
    QCOMPARE(framing.receive(bytes({0xFF, 0xFD, 44, 0xFF, 0xFB, 0, 0xFF, 0xFD, 3})).reply, QByteArray());
    QCOMPARE(framing.receive(bytes({0xFF, 0xFB, 1})).reply, bytes({0xFF, 0xFE, 1}));
}

void TestTelnetFraming::carriageReturnOfAServerNotBinary()
{
    // CR NUL is a lone CR; once the server is binary a NUL is a byte like any other.
    TelnetFraming plain;
    QCOMPARE(collect(plain, {bytes({0x0D}), bytes({0x00, 0x0D, 0x0A, 0x00})}).data,
             bytes({0x0D, 0x0D, 0x0A, 0x00}));
    TelnetFraming binary = negotiated();
    QCOMPARE(collect(binary, {bytes({0x0D, 0x00, 0x0D})}).data, bytes({0x0D, 0x00, 0x0D}));
}

void TestTelnetFraming::overlongSubnegotiationIsDropped()
{
    TelnetFraming framing = negotiated();
    QByteArray stream = bytes({0xFF, 0xFA, 44, 100});
    stream += QByteArray(TelnetFraming::MaxSubnegotiation + 10, 'x');
    stream += bytes({0xFF, 0xF0, 0x42, 0xFF, 0xFA, 44, 102, 8, 0xFF, 0xF0});
    const Collected got = collect(framing, {stream});
    QCOMPARE(got.data, QByteArray("B"));
    QCOMPARE(got.subnegotiations, QList<QByteArray>{bytes({44, 102, 8})});
}

void TestTelnetFraming::subnegotiationSurvivesPiecesOfDoubledFF()
{
    // The subnegotiation helper doubles 0xFF in parameters, and a reader fed byte by byte undoes it.
    const QByteArray parameters = bytes({101, 0xFF, 0x00, 0xFF, 0xFF});
    const QByteArray wire = TelnetFraming::encodeSubnegotiation(44, parameters);
    QCOMPARE(wire, bytes({0xFF, 0xFA, 44, 101, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}));
    TelnetFraming framing = negotiated();
    QList<QByteArray> single;
    for (const char c : wire)
        single.append(QByteArray(1, c));
    QCOMPARE(collect(framing, single).subnegotiations,
             QList<QByteArray>{QByteArray(1, char(44)) + parameters});
}

QTEST_GUILESS_MAIN(TestTelnetFraming)
#include "tst_telnetframing.moc"
