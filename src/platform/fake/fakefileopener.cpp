// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakefileopener.h"

bool FakeFileOpener::open(const QString &path)
{
    opened.append(path);
    return result;
}
