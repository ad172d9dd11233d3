// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// The operator's or the system's request that a running command stop (Ctrl+C, a service being stopped). It
// arrives as an ordinary notification on the event loop, so the command ends its exchange and closes the port
// in its own code, never inside a signal handler.
class StopRequests : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // number is the signal that asked (SIGINT, SIGTERM).
    void requested(int number);
};
