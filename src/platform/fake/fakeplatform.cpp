#include "fakeplatform.h"

FakePlatform::FakePlatform()
{
    regional.values = {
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

Platform FakePlatform::platform()
{
    Platform p;
    p.serial = &bus;
    p.ports = &bus;
    p.clock = &clock;
    p.messages = &messages;
    p.dialogs = &dialogs;
    p.files = &files;
    p.regional = &regional;
    p.opener = &opener;
    return p;
}
