// SPDX-License-Identifier: GPL-3.0-or-later
#include "prologue.h"

#include "link/serialchannel.h"
#include "operatorwindow.h"

QString noLoggerText()
{
    return QStringLiteral("No hay equipo conectado ,Intente Reconectar ");
}

bool openOrReport(OperatorWindow &w, int channel, const std::function<bool()> &start,
                  const SilenceSteps &silence)
{
    if (start())
        return true;
    if (silence.before)
        silence.before();
    w.messages().show(silence.text);
    w.channel(channel).close();
    w.offerReconnect();
    if (silence.after)
        silence.after();
    return false;
}
