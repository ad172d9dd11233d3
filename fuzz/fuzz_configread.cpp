// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration read over an arbitrary reply: the logger answers the read's command with the input's
// bytes, either one for every byte the program answers (as the logger does) or all at once. Whatever the
// clock and text bytes hold, nothing crashes, the fields keep their widths, the time stays a finite number of
// days, the clock display runs on from it, and a read started afterwards starts cleanly.

#include "app/inicio.h"
#include "data/csvexport.h"
#include "fakeplatform.h"
#include "fuzzapp.h"
#include "link/serialchannel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <cstdint>

namespace {

constexpr int kLoggerPort = 1;

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzApplication("fuzz_configread");
    if (size < 1)
        return 0;
    const bool allAtOnce = data[0] & 1;
    const QByteArray reply(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    FakePlatform fake;
    fake.messages.processEvents = false;
    FakeLine *line = fake.bus.addLine(kLoggerPort);
    qsizetype sent = 0;
    bool started = false;
    line->onByte = [&](quint8 byte) {
        // The wake byte on channel 1 gets no answer the read looks at.
        if (!started) {
            if (byte != 0x55)
                return;
            started = true;
            if (allAtOnce) {
                line->send(reply);
                sent = reply.size();
                return;
            }
        }
        if (sent < reply.size())
            line->send(reply.mid(sent++, 1));
    };

    inicio w(fake.platform(), SessionThreading::CallerThread);
    w.setExitHandler([] {});
    MainState &st = w.state();
    st.memo = kMemo;
    st.numpuerto = kLoggerPort;
    st.conectado = true;
    for (int c = 1; c <= 6; ++c) {
        w.channel(c).setPort(kLoggerPort);
        w.channel(c).configure(c == 6 ? 31 : c == 1 ? 21 : 1);
    }

    w.configuracion->click();
    for (qsizetype i = 0; i <= reply.size() + 1; ++i)
        QCoreApplication::processEvents();

    const int widths[] = {30, 35, 15, 15, 5};
    QLineEdit *const boxes[] = {w.Text2, w.Text3, w.Text4, w.Text5, w.Text7};
    for (int i = 0; i < 5; ++i)
        check(boxes[i]->text().size() <= widths[i]);
    check(std::isfinite(st.hora) && st.hora >= 0);

    const qsizetype received = reply.size();
    if (received > 0)
        check(st.conectado);
    if (received == 113) {
        check(st.contador == 0);
        check(!w.channel(2).isOpen());
        check(st.textoconf.endsWith(QStringLiteral("\r\n\r\n\r\n")));
        check(w.Label4->text().startsWith(QStringLiteral("Nro  : ")));
    }
    if (received > 113) {
        // The read closes its channel with the answer to byte 113: whatever follows is dropped unread.
        check(!w.channel(2).isOpen());
        check(st.contador == 0);
        check(!w.traceLines().contains(QStringLiteral("error en contador")));
    }
    if (received > 0 && received < 113)
        check(st.contador == received);

    // The clock display runs on from whatever time was read.
    for (int tick = 0; tick < 3; ++tick)
        QMetaObject::invokeMethod(w.Timer1, "timeout");
    check(std::isfinite(st.hora));

    // The location field proposes the CSV name: it never leads into another folder.
    const QString name = proposedCsvName(w.Text3->text(), QDate(2016, 9, 7));
    check(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));
    for (const QChar c : name)
        check(c.unicode() >= 0x20);
    csvHeader(QDate(2016, 9, 7), QTime(10, 0), st.textoconf);

    // A read started after any reply (complete, overrun or stopped half-way) starts from the first byte
    // again.
    line->onByte = {};
    st.conectado = true;
    w.configuracion->click();
    check(st.contador == 0);
    check(!w.channel(2).isOpen());
    return 0;
}
