// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fakefiledialogs.h"
#include "fakefileopener.h"
#include "fakefiles.h"
#include "fakemessageboxes.h"
#include "fakeregionalstore.h"
#include "fakeserial.h"
#include "manualclock.h"
#include "platform/platform.h"

// Every seam faked at once. The regional store starts with the eight values the program requires, so start-up
// asks nothing unless a test changes them.
struct FakePlatform
{
    FakePlatform();

    FakeSerialBus bus;
    ManualClock clock;
    FakeMessageBoxes messages;
    FakeFileDialogs dialogs;
    MemoryFiles files;
    FakeRegionalStore regional;
    FakeFileOpener opener;

    Platform platform();
};
