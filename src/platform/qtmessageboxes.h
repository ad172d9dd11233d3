// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/messagebox.h"

#include <QString>

// Modal QMessageBox with Spanish button texts of its own, so that they read "Aceptar", "Cancelar", "Sí" and
// "No" even where Qt's translation is missing.
class QtMessageBoxes : public MessageBoxes
{
public:
    Answer show(const QString &text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None) override;

    // The boxes have no title of their own: they carry the main window's.
    void setTitle(const QString &title) { m_title = title; }

private:
    QString m_title;
};
