// SPDX-License-Identifier: GPL-3.0-or-later
#include "loggercommand.h"

#include "platform/networkport.h"

#include <csignal>

const QString kPortOption = QStringLiteral("port");

void declarePortOption(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption(
        kPortOption,
        QStringLiteral("El dispositivo serie del registrador; cualquier ruta, incluidos los nombres de "
                       "/dev/serial/by-id y by-path, o un servidor de puertos serie en la red: "
                       "tcp://SERVIDOR:PUERTO (los bytes tal cual, el modo raw del servidor) o "
                       "rfc2217://SERVIDOR:PUERTO (telnet, con la línea puesta en 19200,n,8,1); una dirección "
                       "IPv6 va entre corchetes. Sin ella se sondean los puertos en el orden de la ventana "
                       "(TELELOG_PORTS, o los dispositivos del sistema)."),
        QStringLiteral("RUTA")));
}

QString givenPort(const Invocation &run)
{
    return run.args.value(kPortOption);
}

std::optional<QString> badPortOption(const QCommandLineParser &parser)
{
    if (!parser.optionNames().contains(kPortOption))
        return std::nullopt;
    const QString port = parser.value(kPortOption);
    QString why;
    if (NetworkPort::isAddress(port) && !NetworkPort::parse(port, &why))
        return QStringLiteral("--port: ") + why;
    return std::nullopt;
}

ExitStatus exchangeStatus(Invocation &run, const ExchangeResult &result, const LoggerSession &session,
                          const QString &leftBehind)
{
    switch (result.end) {
    case ExchangeEnd::Done:
        return ExitStatus::Done;
    case ExchangeEnd::NoAnswer:
        return run.fail(ExitStatus::NoLogger, result.what);
    case ExchangeEnd::Failed:
        return run.fail(ExitStatus::ExchangeFailed, result.what);
    case ExchangeEnd::Stopped:
        break;
    }
    const bool terminate = session.stopSignal() == SIGTERM;
    const QString port = session.portName();
    QString text = QStringLiteral("detenido por %1")
                       .arg(terminate ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT"));
    if (!port.isEmpty())
        text += QStringLiteral(", %1 cerrado").arg(port);
    if (!leftBehind.isEmpty())
        text += QStringLiteral(", ") + leftBehind;
    return run.fail(terminate ? ExitStatus::StoppedByTerminate : ExitStatus::StoppedByInterrupt, text);
}
