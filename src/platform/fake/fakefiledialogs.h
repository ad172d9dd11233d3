// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/filedialogs.h"

#include <QList>
#include <QStringList>

// Records every dialog and answers with the scripted names.
class FakeFileDialogs : public FileDialogs
{
public:
    struct Asked
    {
        bool save;
        QString filter, folder, proposed;
    };
    QList<Asked> asked;
    // Names to reply, in order; when none is left the dialog is cancelled ("").
    QStringList replies;

    QString openFile(const QString &filter, const QString &initialFolder) override;
    QString saveFile(const QString &filter, const QString &initialFolder,
                     const QString &proposedName) override;

private:
    QString reply();
};
