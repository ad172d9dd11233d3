// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the host refuses an ordinary user (a folder without write permission, a file or a device without read
// permission) cannot be seen by the superuser, whom permissions do not stop, and CI runs as the superuser.
// There the test function runs again, alone and for the current row, in the same test program started as the
// user "nobody" through setpriv; its outcome is this run's. Use at the top of such a test function:
//
//     TELELOG_RUN_AS_ORDINARY_USER();

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

struct OrdinaryUserRun
{
    // The program runs as the superuser: the test ran in the copy instead.
    bool needed = false;
    // setpriv was there to start the copy.
    bool started = false;
    // The copy's verdict on the test: it passed, or it skipped (output says why).
    bool passed = false;
    bool skipped = false;
    QByteArray output;
};

inline OrdinaryUserRun rerunAsOrdinaryUser()
{
    OrdinaryUserRun run;
    if (::geteuid() != 0)
        return run;
    run.needed = true;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        return run;
    constexpr uint kNobody = 65534;
    // A home of its own, since nobody's (/nonexistent) cannot hold the settings a program writes.
    QTemporaryDir home;
    if (!home.isValid() || ::chown(QFile::encodeName(home.path()).constData(), kNobody, kNobody) != 0)
        return run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("TMPDIR"), QDir::tempPath());
    QString test = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *row = QTest::currentDataTag())
        test += u':' + QString::fromLocal8Bit(row);
    QProcess copy;
    copy.setProcessEnvironment(env);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(setpriv, {QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                         QStringLiteral("--clear-groups"), QStringLiteral("--"),
                         QCoreApplication::applicationFilePath(), test});
    if (!copy.waitForStarted(10000))
        return run;
    run.started = true;
    copy.waitForFinished(240000);
    run.output = copy.readAll();
    const bool ended = copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0;
    // The verdict line of this very function and row; a copy that ran nothing (an unknown row) passed
    // nothing.
    const QByteArray verdict = "::" + QByteArray(QTest::currentTestFunction()) + '(' +
                               QByteArray(QTest::currentDataTag() ? QTest::currentDataTag() : "") + ')';
    for (const QByteArray &line : run.output.split('\n')) {
        const qsizetype at = line.indexOf(verdict);
        if (at < 0 || (at + verdict.size() < line.size() && line.at(at + verdict.size()) != ' '))
            continue;
        run.passed = run.passed || (ended && line.startsWith("PASS   : "));
        run.skipped = run.skipped || line.startsWith("SKIP   : ");
    }
    return run;
}

#define TELELOG_RUN_AS_ORDINARY_USER()                                                                       \
    do {                                                                                                     \
        const OrdinaryUserRun ordinaryRun = rerunAsOrdinaryUser();                                           \
        if (ordinaryRun.needed) {                                                                            \
            if (!ordinaryRun.started)                                                                        \
                QSKIP("setpriv (util-linux) cannot start the test as an ordinary user");                     \
            if (ordinaryRun.skipped)                                                                         \
                QSKIP(ordinaryRun.output.constData());                                                       \
            QVERIFY2(ordinaryRun.passed, ordinaryRun.output.constData());                                    \
            return;                                                                                          \
        }                                                                                                    \
    } while (false)
