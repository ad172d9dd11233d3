// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Open and save dialogs. A filter is written "description|pattern", for example "datos base (*.rgt)|*.rgt";
// the initial folder is the folder the program asks for (such as "C:\Mis Documentos\"), which the host
// replaces by the user's documents folder when it does not exist. Both return the full name chosen, or an
// empty string on cancel.
class FileDialogs
{
public:
    virtual ~FileDialogs() = default;
    virtual QString openFile(const QString &filter, const QString &initialFolder) = 0;
    virtual QString saveFile(const QString &filter, const QString &initialFolder,
                             const QString &proposedName) = 0;
};
