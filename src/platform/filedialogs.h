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
    // defaultSuffix (such as "CSV"; none by default) is added to a name chosen without an extension, as
    // withDefaultSuffix adds it, before the dialog asks whether to replace a file of that name: the name
    // returned is the one to write, and the question was about it.
    virtual QString saveFile(const QString &filter, const QString &initialFolder, const QString &proposedName,
                             const QString &defaultSuffix = QString()) = 0;

    // chosen with "." and suffix added when its file name has no extension, that is no last "." followed only
    // by letters and digits: "Sta. Rosa 7_9_2016" becomes "Sta. Rosa 7_9_2016.CSV", "datos." "datos.CSV",
    // while "datos.txt" stays. An empty name or suffix changes nothing.
    static QString withDefaultSuffix(const QString &chosen, const QString &suffix);
};
