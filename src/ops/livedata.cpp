#include "livedata.h"

#include "app/inicio.h"
#include "data/codepage.h"
#include "data/liveframe.h"
#include "link/serialchannel.h"
#include "link/waits.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace {

constexpr quint8 LiveRequest = 0xBE;
constexpr int StartWaitSeconds = 2;

} // namespace

void LiveData::click()
{
    MainState &st = w.state();

    if (st.linea) {
        // The channel stays open: the frame already asked for closes it when it arrives.
        w.Text60->setVisible(false);
        w.Command4->setText(QStringLiteral("DATOS EN LINEA"));
        st.linea = false;
        w.Command43->setEnabled(true);
        w.Command13->setEnabled(true);
        w.Command2->setEnabled(true);
        w.configuracion->setEnabled(true);
        return;
    }

    if (!st.conectado) {
        w.messages().show(inicio::noLoggerText());
        w.offerReconnect();
        return;
    }

    w.Command33->setEnabled(false);
    w.Command43->setEnabled(false);
    w.Command13->setEnabled(false);
    w.Command2->setEnabled(false);
    w.Command3->setEnabled(false);
    w.configuracion->setEnabled(false);
    st.linea = true;
    w.Command4->setText(QStringLiteral("PARAR"));
    w.Text60->setVisible(true);
    st.conectado = false;

    // Each step goes on when the one before failed: a port that cannot be opened ends in the time-out below.
    // After a stop whose last frame never came channel 6 is still open: start afresh, so that only one
    // request is ever outstanding.
    w.closeUnfinishedExchanges();
    SerialChannel &ch6 = w.channel(6);
    ch6.setPort(st.numpuerto);
    ch6.open();
    ch6.writeByte(LiveRequest);

    replyWait(w.clock(), StartWaitSeconds, [&st] { return st.conectado; });

    if (!st.conectado) {
        w.messages().show(inicio::noLoggerText());
        ch6.close();
        w.offerReconnect();
    }
}

void LiveData::receive()
{
    SerialChannel &ch6 = w.channel(6);
    if (ch6.lastEvent() != SerialChannel::ReceiveEvent)
        return;

    MainState &st = w.state();
    st.conectado = true;
    st.linea6.clear();

    quint8 frame[kLiveFrameBytes];
    for (quint8 &byte : frame)
        byte = ch6.readByte();
    st.linea6 = decodeLiveFrame(frame);

    w.Text60->clear();
    w.Text60->setPlainText(cp1252ToString(st.linea6));

    // Bytes beyond the frame are left where they are: they start the next frame.
    if (ch6.bytesWaiting() > 0)
        w.trace(QStringLiteral("falta"));

    if (st.linea) {
        ch6.writeByte(LiveRequest);
    } else {
        w.Text60->clear();
        ch6.flushInput();
        ch6.close();
    }
}
