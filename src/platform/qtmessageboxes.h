#pragma once

#include "messagebox.h"

// Modal QMessageBox, titled with the application's display name.
class QtMessageBoxes : public MessageBoxes
{
public:
    Answer show(const QString &text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None) override;
};
