// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostplatform.h"

#include "hostclock.h"
#include "hostfileopener.h"
#include "hostfiles.h"
#include "hostporttable.h"
#include "hostregionalstore.h"
#include "qtfiledialogs.h"
#include "qtmessageboxes.h"
#include "transportfactory.h"

struct HostPlatform::Impl
{
    HostDeviceFactory serial;
    HostPortTable ports;
    HostClock clock;
    QtMessageBoxes messages;
    QtFileDialogs dialogs;
    HostFiles files;
    HostRegionalStore regional;
    HostFileOpener opener;
};

HostPlatform::HostPlatform() : d(std::make_unique<Impl>()) {}

HostPlatform::~HostPlatform() = default;

Platform HostPlatform::platform() const
{
    Platform p;
    p.serial = &d->serial;
    p.ports = &d->ports;
    p.clock = &d->clock;
    p.messages = &d->messages;
    p.dialogs = &d->dialogs;
    p.files = &d->files;
    p.regional = &d->regional;
    p.opener = &d->opener;
    return p;
}

void HostPlatform::setDialogTitle(const QString &title)
{
    d->messages.setTitle(title);
    d->dialogs.setTitle(title);
}
