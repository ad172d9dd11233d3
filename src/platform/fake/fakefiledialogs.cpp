// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakefiledialogs.h"

QString FakeFileDialogs::openFile(const QString &filter, const QString &initialFolder)
{
    asked.append({false, filter, initialFolder, {}});
    return reply();
}

QString FakeFileDialogs::saveFile(const QString &filter, const QString &initialFolder,
                                  const QString &proposedName, const QString &defaultSuffix)
{
    asked.append({true, filter, initialFolder, proposedName, defaultSuffix});
    return withDefaultSuffix(reply(), defaultSuffix);
}

QString FakeFileDialogs::reply()
{
    return replies.isEmpty() ? QString() : replies.takeFirst();
}
