// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/filedialogs.h"

// Qt's open and save dialogs, titled with the main window's title (none of their own is given).
class QtFileDialogs : public FileDialogs
{
public:
    void setTitle(const QString &title) { m_title = title; }

    QString openFile(const QString &filter, const QString &initialFolder) override;
    // Asks before a file is replaced, about the name with its suffix: No opens the dialog again on that name.
    QString saveFile(const QString &filter, const QString &initialFolder, const QString &proposedName,
                     const QString &defaultSuffix = QString()) override;

    // "datos excel (*.CSV)|*.CSV" -> "datos excel (*.CSV)"; pairs "desc|pattern|desc|pattern" become one
    // filter each, separated by ";;". A description without its pattern in brackets gets it appended.
    static QString qtFilter(const QString &filter);
    // The folder asked for when it exists, otherwise the user's documents folder, otherwise the home folder.
    static QString resolveInitialFolder(const QString &asked);
    // The question before a file of that name is replaced.
    static QString replaceQuestion(const QString &fileName);

private:
    QString m_title;
};
