// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window over the host's real serial devices (pseudo-terminals served by logger-sim), with shortened
// waits and scripted message boxes and dialogs.

#include "app/inicio.h"
#include "fakefiledialogs.h"
#include "fakefileopener.h"
#include "fakemessageboxes.h"
#include "fakeregionalstore.h"
#include "hostfiles.h"
#include "qtserialdevice.h"
#include "scaledclock.h"
#include "simprocess.h"

#include <QPushButton>
#include <QStringList>

#include <memory>

// Port n is the n-th path of the list; an empty entry is a port without a device.
class ListPortTable : public PortTable
{
public:
    QStringList paths;
    QString devicePath(int n) const override
    {
        return n >= 1 && n <= paths.size() ? paths.at(n - 1) : QString();
    }
};

struct E2eTest
{
    QtSerialDeviceFactory serial;
    ListPortTable ports;
    ScaledClock clock{10.0, 150};
    FakeMessageBoxes messages;
    FakeFileDialogs dialogs;
    HostFiles files;
    FakeRegionalStore regional;
    FakeFileOpener opener;
    std::unique_ptr<inicio> w;
    int exits = 0;

    E2eTest() { regional.values = FakeRegionalStore::requiredValues(); }

    Platform platform()
    {
        Platform p;
        p.serial = &serial;
        p.ports = &ports;
        p.clock = &clock;
        p.messages = &messages;
        p.dialogs = &dialogs;
        p.files = &files;
        p.regional = &regional;
        p.opener = &opener;
        return p;
    }

    // The logger session on the window's thread, as the window tests run it, unless a test asks for the
    // program's own arrangement.
    inicio &window(SessionThreading threading = SessionThreading::CallerThread)
    {
        if (!w) {
            w = std::make_unique<inicio>(platform(), threading);
            w->setExitHandler([this] { ++exits; });
        }
        return *w;
    }

    QPushButton *button(const char *name)
    {
        return window().findChild<QPushButton *>(QString::fromLatin1(name));
    }
};
