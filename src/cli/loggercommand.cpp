// SPDX-License-Identifier: GPL-3.0-or-later
#include "loggercommand.h"

#include "platform/networkport.h"

#include <csignal>

const QString kPortOption = QStringLiteral("port");

void declarePortOption(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption(
        kPortOption,
        QStringLiteral(
            "El dispositivo serie del registrador; cualquier ruta, incluidos los nombres de "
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

std::optional<ExitStatus> refuseEmptyPort(Invocation &run)
{
    if (run.args.isSet(kPortOption) && run.args.value(kPortOption).isEmpty())
        return run.usageError(
            QStringLiteral("--port requiere la ruta del dispositivo serie, como /dev/ttyUSB0; "
                           "sin --port se sondean los puertos"));
    return std::nullopt;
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

ExitStatus exchangeStatus(Invocation &run, const std::optional<SessionFailure> &failure,
                          const SessionClient &session, const QString &leftBehind)
{
    if (!failure)
        return ExitStatus::Done;
    using Kind = SessionFailure::Kind;
    switch (failure->kind) {
    case Kind::NoPorts:
    case Kind::PortUnusable:
        return run.fail(ExitStatus::NoLogger, failure->text());
    case Kind::NoAnswer: {
        QString text = failure->text();
        if (failure->operation == Operation::Discovery)
            text += QStringLiteral("; compruebe el cable, que el registrador tenga alimentación y el puerto "
                                   "(--port o TELELOG_PORTS)");
        return run.fail(ExitStatus::NoLogger, text);
    }
    case Kind::File:
        return run.fail(ExitStatus::FileFailed, failure->text());
    case Kind::Archive:
        return run.fail(ExitStatus::ArchiveFailed, failure->text());
    case Kind::Stopped:
        break;
    default:
        return run.fail(ExitStatus::ExchangeFailed, failure->text());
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
