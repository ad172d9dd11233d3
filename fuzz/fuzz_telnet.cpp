// SPDX-License-Identifier: GPL-3.0-or-later
// The telnet framing of rfc2217:// ports over whatever a server may send: the same result however the bytes
// are cut, the serial bytes the program sends coming back whole, and every COM-PORT-OPTION answer taken in.

#include "platform/comportcontrol.h"
#include "platform/telnetframing.h"

#include <cstdint>

namespace {

struct Result
{
    QByteArray data;
    QByteArray reply;
    QList<QByteArray> subnegotiations;
};

Result feed(TelnetFraming &framing, QByteArrayView stream, qsizetype piece)
{
    Result all;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        const TelnetFraming::Received r = framing.receive(stream.sliced(at, qMin(piece, stream.size() - at)));
        all.data += r.data;
        all.reply += r.reply;
        for (const TelnetFraming::Subnegotiation &sub : r.subnegotiations)
            all.subnegotiations.append(QByteArray(1, char(sub.option)) + sub.parameters);
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype piece = qsizetype(data[0] % 16) + 1;
    const QByteArrayView stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    TelnetFraming whole;
    whole.start();
    TelnetFraming cut;
    cut.start();
    const Result a = feed(whole, stream, qMax<qsizetype>(stream.size(), 1));
    const Result b = feed(cut, stream, piece);
    if (a.data != b.data || a.reply != b.reply || a.subnegotiations != b.subnegotiations)
        __builtin_trap();

    ComPortControl control;
    for (const QByteArray &sub : a.subnegotiations) {
        if (quint8(sub.at(0)) == TelnetFraming::ComPort)
            control.take(QByteArrayView(sub).sliced(1));
    }
    control.takeLineEvents();

    // What the program sends comes out of a peer's framing as it was, 0xFF and CR included, whether or not
    // the negotiation above left the program's side binary (the peer then agrees).
    TelnetFraming receiver;
    receiver.start();
    if (whole.local(TelnetFraming::Binary) == TelnetFraming::State::Yes)
        receiver.receive(QByteArrayView("\xFF\xFB\x00", 3));
    const QByteArray sent = stream.toByteArray();
    if (feed(receiver, whole.encodeData(sent), piece).data != sent)
        __builtin_trap();
    return 0;
}
