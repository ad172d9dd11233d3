// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

class OperatorWindow;

// The operator's side of a logger that does not answer an exchange's opening.
struct SilenceSteps
{
    QString text;                 // the message box
    std::function<void()> before; // before the message box
    std::function<void()> after;  // after the reconnect offer
};

// Runs start (a unit's start) and, when the logger stayed silent, tells the operator: the message box, the
// channel closed, Command1 offered again. Returns whether the logger answered.
bool openOrReport(OperatorWindow &w, int channel, const std::function<bool()> &start,
                  const SilenceSteps &silence);
