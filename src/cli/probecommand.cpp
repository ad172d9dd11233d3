// SPDX-License-Identifier: GPL-3.0-or-later
#include "loggercommand.h"
#include "printable.h"
#include "subcommands.h"

namespace {

ExitStatus run(Invocation &run)
{
    if (const std::optional<ExitStatus> refused = refuseEmptyPort(run))
        return *refused;
    SessionClient session(run.env, givenPort(run));
    if (const std::optional<SessionFailure> failure = session.connect())
        return exchangeStatus(run, failure, session);
    run.print(printable(session.portName()) + u'\n');
    return ExitStatus::Done;
}

} // namespace

CommandSpec probeCommand()
{
    CommandSpec spec;
    spec.name = QStringLiteral("probe");
    spec.summary = QStringLiteral("Busca el puerto en el que responde el registrador");
    spec.synopsis = QStringLiteral("[--port RUTA]");
    spec.details =
        QStringLiteral("El byte de sondeo 0xBE, al que el registrador responde con una trama de 31 bytes, en "
                       "RUTA o en los puertos en el orden de la ventana; gana el primero que responde.");
    spec.declare = declarePortOption;
    spec.run = run;
    return spec;
}
