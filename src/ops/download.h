// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/downloadexchange.h"

class OperatorWindow;

// "Importar datos desde equipo y exportar a excell (csv)": the operator's side of the memory download on
// channel 4.
class Download : private DownloadListener
{
public:
    explicit Download(OperatorWindow &w);
    void click();
    void receive() { m_exchange.receive(); } // receive handler of channel 4
    void cancel();                           // the progress window's cancel button

private:
    void trace(const QString &text) override;
    void handshakeDone() override;
    void blockStored(int row) override;
    void failed(DownloadFailure failure) override;
    void finished() override;
    // What every end of the block exchange does before it reports.
    void endOfExchange();

    OperatorWindow &w;
    DownloadExchange m_exchange;
};
