// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "operatorwindow.h"
#include "session/loggersession.h"

#include <QObject>
#include <QString>

#include <functional>

// Handles a signal of the window's logger session on the window's thread, whichever thread the session runs
// on.
template <typename Signal, typename Handler> void onSession(OperatorWindow &w, Signal signal, Handler handler)
{
    QObject::connect(&w.session(), signal, w.eventContext(), std::move(handler));
}

// The operator's side of a logger that did not answer an exchange's opening.
struct SilenceSteps
{
    QString text;                 // the message box
    std::function<void()> before; // before the message box
    std::function<void()> after;  // after the reconnect offer
};

// Tells the operator that the logger stayed silent: the message box, then Command1 offered again. The session
// has closed the exchange's channel.
void reportSilence(OperatorWindow &w, const SilenceSteps &silence);
