// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The id of the installed desktop entry, icon and AppStream metadata ("<id>.desktop").
QString desktopId();

// Ties the running program to its desktop entry, so that the desktop groups its windows under the menu item,
// and gives every window the program's icon. Needs the application object.
void applyDesktopIdentity();
