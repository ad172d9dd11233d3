// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessionevents.h"

QString noLoggerText()
{
    return QStringLiteral("No hay equipo conectado ,Intente Reconectar ");
}

void reportSilence(OperatorWindow &w, const SilenceSteps &silence)
{
    if (silence.before)
        silence.before();
    w.messages().show(silence.text);
    w.offerReconnect();
    if (silence.after)
        silence.after();
}
