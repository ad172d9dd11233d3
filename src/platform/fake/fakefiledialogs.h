// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/filedialogs.h"

#include <QList>
#include <QStringList>

// Records every dialog and answers with the scripted names, a save dialog adding its default suffix as the
// host's does.
class FakeFileDialogs : public FileDialogs
{
public:
    struct Asked
    {
        bool save;
        QString filter, folder, proposed, suffix;
    };
    QList<Asked> asked;
    // Names to reply, in order; when none is left the dialog is cancelled ("").
    QStringList replies;

    QString openFile(const QString &filter, const QString &initialFolder) override;
    QString saveFile(const QString &filter, const QString &initialFolder, const QString &proposedName,
                     const QString &defaultSuffix = QString()) override;

private:
    QString reply();
};
