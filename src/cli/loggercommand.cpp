// SPDX-License-Identifier: GPL-3.0-or-later
#include "loggercommand.h"

#include <csignal>

const QString kPortOption = QStringLiteral("port");

void declarePortOption(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption(
        kPortOption,
        QStringLiteral("El dispositivo serie del registrador; cualquier ruta, incluidos los nombres de "
                       "/dev/serial/by-id y by-path. Sin ella se sondean los puertos en el orden de la "
                       "ventana (TELELOG_PORTS, o los dispositivos del sistema)."),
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
