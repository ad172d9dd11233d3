// SPDX-License-Identifier: GPL-3.0-or-later
#include "puerto.h"

#include "link/serialchannel.h"
#include "operatorwindow.h"

#include <QPushButton>

#ifndef TELELOG_SERVICE_EMAIL
#define TELELOG_SERVICE_EMAIL "servicio@vintor.example"
#endif

namespace {

constexpr int LastPort = 12;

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

Discovery::Discovery(OperatorWindow &w) : w(w), m_probe(w.serialLine(), w.state())
{
    m_probe.setListener(this);
}

bool Discovery::puerto()
{
    MainState &st = w.state();
    QPushButton *command1 = w.ui().Command1;
    st.conectado = false;

    if (w.messages().show(QStringLiteral("Quiere conectarse con Registrador Vintor"),
                          MessageBoxes::Buttons::OkCancel) != MessageBoxes::Answer::Ok) {
        command1->setText(QStringLiteral(" Conectar con Registrador ? "));
        return false;
    }

    // The port numbers stand for the same devices from here until the next scan.
    for (const QString &line : w.platform().ports->rescan())
        w.trace(line);

    for (int port = 1; port <= LastPort; ++port) {
        if (!m_probe.probe(qint16(port)))
            continue;
        st.numpuerto = qint16(port);
        const QString text = successText(st.numpuerto);
        w.messages().show(text);
        command1->setEnabled(false);
        command1->setText(text);
        st.conectado = true;
        return true;
    }

    w.channel(1).close();
    w.messages().show(failureText(), MessageBoxes::Buttons::Ok, MessageBoxes::Icon::Critical);
    command1->setEnabled(true);
    command1->setText(QStringLiteral(" Conectar con Registrador ? "));
    w.closeSplash();
    return false;
}

void Discovery::trace(const QString &text)
{
    w.trace(text);
}
