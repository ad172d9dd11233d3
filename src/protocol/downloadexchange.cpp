// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloadexchange.h"

DownloadExchange::DownloadExchange(int memo) : m_memo(memo)
{
    m_image.reserve(qsizetype(qMax(0, memo - 2)) * BlockSize);
}

Opening DownloadExchange::opening()
{
    Opening o;
    o.channel = 4;
    o.setsPort = false;
    o.threshold = 1;
    o.flushesAfterOpen = true;
    return o;
}

Step<DownloadExchange::Event> DownloadExchange::receive(const Notification &n)
{
    Step<Event> step;
    if (!takeByte(n, m_count, step))
        return step;
    const int count = m_count.contador;

    // Each check below runs on the state the previous ones left; a failure does not skip the later ones.
    if (count < 1 || count > m_memo)
        fail(step, {DownloadFailure::Exchange});

    if (count == 1) {
        if (m_count.dato != Request)
            fail(step, {DownloadFailure::Exchange});
        else
            step.writeByte(Confirmation);
    }

    if (count == 2) {
        if (m_count.dato != Confirmation) {
            fail(step, {DownloadFailure::Exchange});
        } else {
            step.writeByte(Request);
            step.events.push_back(HandshakeDone{});
            // The next notification comes when a whole block waits.
            step.threshold = BlockSize;
        }
    }

    if (count >= 3 && count <= m_memo) {
        // The notification came with at least a whole block waiting; a byte missing counts as 0, as reading
        // an empty input gives.
        QByteArray block = n.waiting.first(qMin<qsizetype>(BlockSize, n.waiting.size())).toByteArray();
        block.resize(BlockSize, '\0');
        step.take = BlockSize;
        m_image += block;
        m_rows += 1;
        const qsizetype waiting = n.waiting.size() - BlockSize;
        if (waiting > 0) {
            fail(step, {DownloadFailure::Surplus, int(qMin<qsizetype>(waiting, 0x7fff)), m_rows, block});
        } else {
            step.writeByte(Request);
            step.events.push_back(BlockStored{m_rows, block});
        }
    }

    if (count == m_memo) {
        step.threshold = 1;
        step.close = true;
        m_finished = true;
        step.events.push_back(Finished{});
    }
    return step;
}

void DownloadExchange::fail(Step<Event> &step, Failed failed)
{
    if (failed.failure == DownloadFailure::Surplus) {
        step.trace(QStringLiteral("InBufferCount=") + QString::number(failed.waiting));
        step.flush = true;
    }
    step.close = true;
    step.events.push_back(std::move(failed));
}
