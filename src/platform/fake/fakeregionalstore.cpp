#include "fakeregionalstore.h"

QString FakeRegionalStore::read(const QString &name)
{
    return values.value(name);
}

bool FakeRegionalStore::write(const QString &name, const QString &value)
{
    writes.append({name, value});
    if (failWrite)
        return false;
    values.insert(name, value);
    return true;
}
