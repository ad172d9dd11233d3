// SPDX-License-Identifier: GPL-3.0-or-later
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

QMap<QString, QString> FakeRegionalStore::requiredValues()
{
    return {
        {QStringLiteral("iDigits"), QStringLiteral("2")},
        {QStringLiteral("sThousand"), QStringLiteral(",")},
        {QStringLiteral("sDecimal"), QStringLiteral(".")},
        {QStringLiteral("sShortDate"), QStringLiteral("dd/MM/yyyy")},
        {QStringLiteral("sTimeFormat"), QStringLiteral("HH:mm:ss")},
        {QStringLiteral("sList"), QStringLiteral(",")},
        {QStringLiteral("sMonDecimalSep"), QStringLiteral(".")},
        {QStringLiteral("sMonThousandSep"), QStringLiteral(",")},
    };
}
