#include "puerto.h"

#include "app/inicio.h"
#include "ops/configread.h"
#include "serialchannel.h"
#include "waits.h"

#include <QPushButton>

#ifndef TELELOG_SERVICE_EMAIL
#define TELELOG_SERVICE_EMAIL "servicio@vintor.example"
#endif

namespace {

constexpr quint8 Probe = 0xBE;
constexpr int LastPort = 12;
constexpr qint16 AnswerLength = 21;

QString successText(int port)
{
    return QStringLiteral(" Conexion en COM ") + QString::number(port) + QStringLiteral("  @ 19200 bps ");
}

QString failureText()
{
    return QStringLiteral("   No Hay Conexion Con Equipo Registrador") + QStringLiteral("\r\n") +
           QStringLiteral("(si el problema persiste consultar Servicio Tecnico)") + QStringLiteral("\r\n") +
           QString(8, QLatin1Char(' ')) + QStringLiteral(TELELOG_SERVICE_EMAIL) +
           QString(5, QLatin1Char(' '));
}

} // namespace

void puerto(inicio &w)
{
    MainState &st = w.state();
    int port = 0;
    st.conectado = false;

    if (w.messages().show(QStringLiteral("Quiere conectarse con Registrador Vintor"),
                          MessageBoxes::Buttons::OkCancel) != MessageBoxes::Answer::Ok) {
        w.Command1->setText(QStringLiteral(" Conectar con Registrador ? "));
        return;
    }

    // The port numbers stand for the same devices from here until the next scan.
    for (const QString &line : w.platform().ports->rescan())
        w.trace(line);

    SerialChannel &ch1 = w.channel(1);
    while (++port <= LastPort) {
        w.closeUnfinishedExchanges();
        for (int n = 6; n >= 1; --n)
            w.channel(n).setPort(qint16(port));
        for (int n = 6; n >= 1; --n)
            w.channel(n).configure(n == 6 ? 31 : n == 1 ? AnswerLength : 1);

        // A port that cannot be opened cannot answer: it is passed over without waiting.
        if (ch1.open()) {
            ch1.writeByte(Probe);
            st.contador = 0;
            replyWait(w.clock(), 1, [&] { return ch1.lastEvent() == SerialChannel::ReceiveEvent; });
            replyWait(w.clock(), 2, [&] { return st.conectado; });
        }
        if (!st.conectado) {
            ch1.close();
            continue;
        }

        ch1.close();
        st.numpuerto = qint16(port);
        const QString text = successText(st.numpuerto);
        w.messages().show(text);
        w.Command1->setEnabled(false);
        w.Command1->setText(text);
        st.conectado = true;
        w.configRead().click();
        return;
    }

    ch1.close();
    w.messages().show(failureText(), MessageBoxes::Buttons::Ok, MessageBoxes::Icon::Critical);
    w.Command1->setEnabled(true);
    w.Command1->setText(QStringLiteral(" Conectar con Registrador ? "));
    w.closeSplash();
}

const char *lineEventText(int code)
{
    switch (code) {
    case 1:
    case 2:
        return "";
    case 3:
        return "cambio en CTS";
    case 4:
        return "Detectado cambio en DSR";
    case 5:
        return "Detectado cambio en CD";
    case 6:
        return "El teléfono está sonando";
    case 7:
        return "Detectado el final del archivo";
    case 1001:
        return "Parada recibida";
    case 1002:
        return "Soprepasado el tiempo de espera de CTS";
    case 1003:
        return "Sobrepasado el tiempo de espera de DSR";
    case 1004:
        return "Error de marco";
    case 1006:
        return "Error de sobrecarga";
    case 1007:
        return "Sobrepasado el tiempo de espera de detección de portadora";
    case 1008:
        return "Desbordamiento en el búfer de recepción";
    case 1009:
        return "Error de paridad";
    case 1010:
        return "Búfer de transmisión lleno";
    case 1011:
        return "Error recibiendo DCB";
    default:
        return "Error o evento desconocido";
    }
}

void lineEvents(inicio &w)
{
    SerialChannel &ch1 = w.channel(1);
    const int code = ch1.lastEvent();
    if (code == 1)
        return;
    if (code != SerialChannel::ReceiveEvent) {
        w.trace(QString::fromUtf8(lineEventText(code)));
        return;
    }
    const qint16 waiting = ch1.bytesWaiting();
    w.trace(QLatin1Char(' ') + QString::number(waiting));
    if (waiting >= AnswerLength) {
        w.state().conectado = true;
        ch1.close();
    } else {
        ch1.flushInput();
        w.trace(QStringLiteral("otro valor eventos"));
    }
}
