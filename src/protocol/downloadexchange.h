// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange.h"

#include <functional>

enum class DownloadFailure
{
    // A count out of range, or a wrong echo of the handshake ("Error en comunicacion ").
    Exchange,
    // Bytes beyond the 64 of a block waited after it ("Error en comunicacion AQQUI").
    Surplus,
};

class DownloadListener : public ExchangeListener
{
public:
    // Both echoes were right; the blocks follow.
    virtual void handshakeDone() {}
    // Row row - 1 of memoria was stored; row blocks so far.
    virtual void blockStored(int row) { Q_UNUSED(row) }
    // The channel is closed. Checks that follow within the same notification may report again.
    virtual void failed(DownloadFailure failure) { Q_UNUSED(failure) }
    // The last block was stored and the channel closed.
    virtual void finished() {}
};

// "Importar datos desde equipo ...": the memory download on channel 4. The logger echoes 0x55, the system
// confirms with 0xAA, the logger echoes 0xAA, the system asks with 0x55 for each of the memo - 2 blocks of 64
// bytes, which fill the rows of memoria from 0 on. Writes horaini, contador, conti, dato, linea and memoria.
class DownloadExchange : public Exchange
{
public:
    static constexpr qint16 BlockSize = 64;

    DownloadExchange(const Line &line, MainState &st);
    void setListener(DownloadListener *listener) { m_listener = listener; }

    // Ends live mode, wakes the logger, opens channel 4 (on the port it already has) with threshold 1 and
    // sends 0x55; returns whether the logger answered within 1 second. beforeOpen runs after the wake step.
    bool start(const std::function<void()> &beforeOpen = {});
    // Channel 4's receive handler.
    void receive();
    // Gives the download up: channel 4 closed.
    void cancel();

private:
    void failExchange();
    void failSurplus(int waiting);

    DownloadListener *m_listener = nullptr;
};
