// SPDX-License-Identifier: GPL-3.0-or-later
#include "liveexchange.h"

#include "data/liveframe.h"

Opening LiveExchange::opening()
{
    Opening o;
    o.channel = 6;
    o.command = Request;
    o.replySeconds = 2;
    o.wake = false;
    o.clearsConectado = true;
    return o;
}

Step<LiveExchange::Event> LiveExchange::receive(const Notification &n)
{
    Step<Event> step;
    if (!n.isReceive())
        return step;
    step.answered = true;

    // The channel only reports a frame once a whole one waits.
    quint8 frame[kLiveFrameBytes] = {};
    const qsizetype have = qMin<qsizetype>(n.waiting.size(), kLiveFrameBytes);
    for (qsizetype i = 0; i < have; ++i)
        frame[i] = quint8(n.waiting.at(i));
    step.take = kLiveFrameBytes;
    step.events.push_back(FrameRead{decodeLiveFrame(frame)});

    // Bytes beyond the frame are left where they are: they start the next frame.
    if (n.waiting.size() > kLiveFrameBytes)
        step.trace(QStringLiteral("falta"));

    if (m_linea) {
        step.writeByte(Request);
    } else {
        step.flush = true;
        step.close = true;
        step.events.push_back(Stopped{});
    }
    return step;
}
