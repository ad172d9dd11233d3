// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange.h"

#include <QByteArray>

#include <variant>

enum class DownloadFailure
{
    // A count out of range, or a wrong echo of the handshake ("Error en comunicacion ").
    Exchange,
    // Bytes beyond the 64 of a block waited after it ("Error en comunicacion AQQUI").
    Surplus,
};

// "Importar datos desde equipo ...": the memory download on channel 4. The logger echoes 0x55, the system
// confirms with 0xAA, the logger echoes 0xAA, the system asks with 0x55 for each of the memo - 2 blocks of 64
// bytes, which fill the rows of the image from 0 on.
class DownloadExchange
{
public:
    static constexpr qint16 BlockSize = 64;
    static constexpr quint8 Request = 0x55;
    static constexpr quint8 Confirmation = 0xAA;

    // Both echoes were right; the blocks follow.
    struct HandshakeDone
    {
    };
    // Row `row - 1` of the image was stored; `row` blocks so far.
    struct BlockStored
    {
        int row = 0;
        QByteArray block;
    };
    // The channel is closed. Checks that follow within the same notification may report again. For a
    // surplus, waiting counts the bytes beyond the block, and the block that came with them is stored all the
    // same: row and block tell which.
    struct Failed
    {
        DownloadFailure failure = DownloadFailure::Exchange;
        int waiting = 0;
        int row = 0;
        QByteArray block;
    };
    // The last block was stored and the channel closed.
    struct Finished
    {
    };
    using Event = std::variant<HandshakeDone, BlockStored, Failed, Finished>;

    // memo: notifications of a whole download, the 2 of the handshake and one per block.
    explicit DownloadExchange(int memo);
    // Channel 4 stays on the port it has, threshold 1, input flushed after the open.
    static Opening opening();

    Step<Event> receive(const Notification &n);

    const ByteCount &count() const { return m_count; }
    // Blocks stored so far (conti).
    int rows() const { return m_rows; }
    int blocks() const { return m_memo - 2; }
    // The blocks received, 64 bytes each, rows 0 on.
    const QByteArray &image() const { return m_image; }
    bool isFinished() const { return m_finished; }

private:
    void fail(Step<Event> &step, Failed failed);

    int m_memo;
    ByteCount m_count;
    int m_rows = 0;
    QByteArray m_image;
    bool m_finished = false;
};
