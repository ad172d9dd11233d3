// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the window writes after downloading from logger-sim over a pty: started up as the program starts, its
// download and CSV export run with the export moment fixed, so that its file can be compared byte for byte.

#include "link/serialchannel.h"

#include "cli/exporttime.h"
#include "e2etest.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Empty when the window did not get through.
inline QByteArray windowDownloadCsv(const QStringList &simulator, const QDateTime &exportTime)
{
    SimProcess sim(simulator);
    if (!sim.started())
        return {};
    QTemporaryDir dir;
    E2eTest t;
    t.ports.paths = {sim.devicePath()};
    StampedClock stamped(t.clock, exportTime);
    Platform p = t.platform();
    p.clock = &stamped;
    inicio w(p, SessionThreading::CallerThread);
    w.setExitHandler([] {});
    const QString csvPath = dir.filePath(QStringLiteral("ventana.CSV"));
    t.dialogs.replies = {csvPath};
    if (!w.startUp())
        return {};
    QTimer asked;
    asked.setSingleShot(true);
    QSignalSpy askedSpy(&asked, &QTimer::timeout);
    t.messages.onShow = [&](const QString &text) {
        if (text == QStringLiteral("Desea Abrir Archivo"))
            asked.start(0);
    };
    // The configuration read that start-up begins holds channel 2 until it is done.
    for (int i = 0; i < 200 && w.channel(2).isOpen(); ++i)
        QTest::qWait(50);
    w.findChild<QPushButton *>(QStringLiteral("Command13"))->click();
    if (!askedSpy.wait(60000))
        return {};
    QFile file(csvPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
