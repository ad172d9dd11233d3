// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QCoreApplication;

// Qt's own texts (file dialogs, standard buttons, the command-line help) in Spanish, from the host's
// translations of Qt (Debian package qt6-translations-l10n), whatever the desktop's language: the program
// speaks Spanish only. Returns false when the host has no Spanish translation of Qt; the message boxes still
// set Spanish button texts of their own.
bool installQtSpanish(QCoreApplication &app);
