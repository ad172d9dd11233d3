// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The operations over fake seams, on the stand-in for the main window.

#include "fakeplatform.h"
#include "link/serialchannel.h"
#include "operatorwindowdouble.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <memory>

struct OpsTest
{
    FakePlatform fake;
    std::unique_ptr<OperatorWindowDouble> w;
    OpsTest() { w = std::make_unique<OperatorWindowDouble>(fake.platform()); }

    template <typename T> T *find(const char *name) const
    {
        return w->findChild<T *>(QString::fromLatin1(name));
    }
    QPushButton *button(const char *name) const { return find<QPushButton>(name); }
    QLineEdit *edit(const char *name) const { return find<QLineEdit>(name); }
    MainState &st() { return w->state(); }

    // Port n answers the probe byte with a 31-byte frame, as the logger does.
    FakeLine *probeAnswering(int n, int length = 31)
    {
        FakeLine *line = fake.bus.line(n) ? fake.bus.line(n) : fake.bus.addLine(n);
        line->onByte = [line, length](quint8 byte) {
            if (byte == 0xBE)
                line->send(QByteArray(length, '\0'));
        };
        return line;
    }

    // Puts the window in the state a successful discovery on port n leaves (without running it).
    void connectedOn(int n)
    {
        st().numpuerto = qint16(n);
        st().conectado = true;
        st().memo = kMemo;
        for (int c = 1; c <= 6; ++c) {
            w->channel(c).setPort(qint16(n));
            w->channel(c).configure(c == 6 ? 31 : c == 1 ? 21 : 1);
        }
    }
};
