#include "download.h"

#include "app/inicio.h"
#include "generargt.h"
#include "link/serialchannel.h"
#include "link/waits.h"
#include "windows/progress.h"

#include <QPushButton>
#include <QTimer>

namespace {

constexpr quint8 Request = 0x55;
constexpr quint8 Confirmation = 0xAA;
constexpr qint16 BlockSize = 64;

} // namespace

void Download::click()
{
    MainState &st = w.state();
    st.horaini = w.clock().timeOfDay();
    st.contador = 0;
    st.conti = 0;
    st.conectado = false;
    // Live mode ends: the live-data handler stops at its next frame.
    st.linea = false;
    for (QPushButton *button : {w.Command43, w.Command33, w.Command13, w.Command2, w.Command3,
                                w.configuracion, w.Command4, w.Command1})
        button->setEnabled(false);

    w.closeUnfinishedExchanges();
    wakeStep(w.channel(1), st.numpuerto, w.clock());

    w.progressWindow().showWindow();
    w.progressWindow().showBar(st.memo);

    // Channel 4 stays on the port discovery gave it. When it cannot be opened (no discovery yet, port taken)
    // nothing is sent, nothing answers, and the wait below ends as the no-answer case.
    SerialChannel &ch4 = w.channel(4);
    ch4.setReceiveThreshold(1);
    ch4.open();
    ch4.flushInput();
    ch4.writeByte(Request);

    replyWait(w.clock(), 1, [&st] { return st.conectado; });
    if (st.conectado)
        return;

    w.progressWindow().closeWindow();
    w.messages().show(QStringLiteral("No hay equipo conectado (Intente Reconectar) "));
    ch4.close();
    w.offerReconnect();
    w.enableOperations();
}

void Download::receive()
{
    SerialChannel &ch4 = w.channel(4);
    if (ch4.lastEvent() != SerialChannel::ReceiveEvent)
        return;
    MainState &st = w.state();
    st.conectado = true;
    st.dato = ch4.readByte();
    st.contador = st.contador + 1;

    // Each check below runs on the state the previous ones left; a failure does not skip the later ones.
    if (st.contador < 1 || st.contador > st.memo)
        failF1();

    if (st.contador == 1) {
        if (st.dato != Request)
            failF1();
        else
            ch4.writeByte(Confirmation);
    }

    if (st.contador == 2) {
        if (st.dato != Confirmation) {
            failF1();
        } else {
            ch4.writeByte(Request);
            w.Timer4->start();
            // The next notification comes when a whole block waits.
            ch4.setReceiveThreshold(BlockSize);
        }
    }

    if (st.contador >= 3 && st.contador <= st.memo) {
        quint8 *row = st.memoria.row(st.conti);
        row[0] = st.dato;
        for (int column = 1; column < BlockSize; ++column)
            row[column] = ch4.readByte();
        st.conti = st.conti + 1;
        const qint16 waiting = ch4.bytesWaiting();
        if (waiting > 0) {
            failF2(waiting);
        } else {
            ch4.writeByte(Request);
            w.progressWindow().setBar(st.conti);
        }
    }

    if (st.contador == st.memo) {
        ch4.setReceiveThreshold(1);
        endOfExchange();
        w.messages().show(QStringLiteral("La descarga de datos se realizó con exito"));
        generargt(w);
        w.enableOperations();
    }
}

void Download::failF1()
{
    endOfExchange();
    w.messages().show(QStringLiteral("Error en comunicacion "));
}

void Download::failF2(int waiting)
{
    w.trace(QStringLiteral("InBufferCount=") + QString::number(waiting));
    w.channel(4).flushInput();
    endOfExchange();
    w.messages().show(QStringLiteral("Error en comunicacion AQQUI"));
}

// What every end of the block exchange does before it reports: the channel closed, the elapsed time stopped,
// the reconnect button back and the progress window gone.
void Download::endOfExchange()
{
    w.channel(4).close();
    w.Timer4->stop();
    w.Command1->setEnabled(true);
    w.progressWindow().closeWindow();
}

void Download::cancel()
{
    w.Timer4->stop();
    if (w.channel(4).isOpen())
        w.channel(4).close();
    w.progressWindow().closeWindow();
    w.enableOperations();
}
