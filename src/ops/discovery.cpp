// SPDX-License-Identifier: GPL-3.0-or-later
#include "discovery.h"

#include "operatorwindow.h"
#include "sessionevents.h"

#include <QPushButton>

#ifndef TELELOG_SERVICE_EMAIL
#define TELELOG_SERVICE_EMAIL "servicio@vintor.example"
#endif

namespace {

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

Discovery::Discovery(OperatorWindow &w) : w(w)
{
    onSession(w, &LoggerSession::discoveryFinished, [this](const DiscoveryResult &result) {
        if (!m_done)
            return;
        this->w.endWait();
        MainState &st = this->w.state();
        QPushButton *command1 = this->w.ui().Command1;
        const auto done = std::exchange(m_done, {});
        if (result.port > 0) {
            st.numpuerto = qint16(result.port);
            const QString text = successText(st.numpuerto);
            this->w.messages().show(text);
            command1->setEnabled(false);
            command1->setText(text);
            st.conectado = true;
            done(true);
            return;
        }
        this->w.messages().show(failureText(), MessageBoxes::Buttons::Ok, MessageBoxes::Icon::Critical);
        command1->setEnabled(true);
        command1->setText(QStringLiteral(" Conectar con Registrador ? "));
        this->w.closeSplash();
        done(false);
    });
}

void Discovery::puerto(std::function<void(bool)> done)
{
    MainState &st = w.state();
    st.conectado = false;

    if (w.messages().show(QStringLiteral("Quiere conectarse con Registrador Vintor"),
                          MessageBoxes::Buttons::OkCancel) != MessageBoxes::Answer::Ok) {
        w.ui().Command1->setText(QStringLiteral(" Conectar con Registrador ? "));
        done(false);
        return;
    }

    // The port numbers stand for the same devices from here until the next scan.
    DiscoveryRequest request;
    request.rescan = true;
    st.contador = 0;
    m_done = std::move(done);
    w.beginWait();
    w.session().post([request](LoggerSession &s) { s.discover(request); });
}
