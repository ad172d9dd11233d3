// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakeplatform.h"

FakePlatform::FakePlatform()
{
    regional.values = FakeRegionalStore::requiredValues();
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
