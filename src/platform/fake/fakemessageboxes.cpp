// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakemessageboxes.h"

#include <QCoreApplication>

MessageBoxes::Answer FakeMessageBoxes::show(const QString &text, Buttons buttons, Icon icon)
{
    shown.append({text, buttons, icon});
    if (processEvents)
        QCoreApplication::processEvents();
    if (onShow)
        onShow(text);
    if (!answers.isEmpty())
        return answers.takeFirst();
    return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

QStringList FakeMessageBoxes::texts() const
{
    QStringList all;
    for (const Shown &box : shown)
        all.append(box.text);
    return all;
}
