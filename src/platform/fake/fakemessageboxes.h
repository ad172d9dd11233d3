// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/messagebox.h"

#include <QList>
#include <QStringList>

#include <functional>

// Records every box and answers from a script.
class FakeMessageBoxes : public MessageBoxes
{
public:
    struct Shown
    {
        QString text;
        Buttons buttons;
        Icon icon;
    };
    // Every box, in order.
    QList<Shown> shown;
    // Answers to give, in order; when empty: Ok for Ok and OkCancel, Yes for YesNo.
    QList<Answer> answers;
    // Optional hook run while the box is "open" (tests use it to act while the program is held by the box).
    std::function<void(const QString &)> onShow;
    // Process pending events once while "shown", as a real modal box does.
    bool processEvents = true;

    Answer show(const QString &text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None) override;
    QStringList texts() const;
};
