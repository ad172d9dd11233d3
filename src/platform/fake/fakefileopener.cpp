#include "fakefileopener.h"

bool FakeFileOpener::open(const QString &path)
{
    opened.append(path);
    return result;
}
