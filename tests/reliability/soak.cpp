// SPDX-License-Identifier: GPL-3.0-or-later
// Long runs against an unpaced logger-sim through the real window and QSerialPort: complete downloads with
// their CSV export one after the other, then live data for many frames. Prints the peak and current resident
// memory and the open file descriptors before and after, and checks that every exported file is
// byte-identical to the first.
//   soak [DOWNLOADS] [FRAMES]      (50 and 100000 by default)

#include "e2etest.h"
#include "link/serialchannel.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// The CSV header carries the moment of the export; a day that stands still keeps the files comparable byte
// for byte. The waits stay as short as in the end-to-end tests.
class FrozenDayClock : public ScaledClock
{
public:
    FrozenDayClock() : ScaledClock(10.0, 150) {}
    QTime timeOfDay() const override { return QTime(10, 15, 0); }
    QDate today() const override { return QDate(2016, 9, 7); }
};

struct Usage
{
    long peakKb = 0;
    long rssKb = 0;
    int fds = 0;
    QStringList fdTargets;
};

Usage usage()
{
    Usage u;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                u.peakKb = line.mid(6).trimmed().split(' ').value(0).toLong();
            else if (line.startsWith("VmRSS:"))
                u.rssKb = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    // Status is still open here; it counts the same every time. Event descriptors belong to Qt's own threads,
    // which it starts when it first needs them: they are no files the program left open.
    const QDir fdDir(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &fd : fdDir.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        const QString target = fd.symLinkTarget();
        if (!target.contains(QStringLiteral("anon_inode:")))
            u.fdTargets.append(target);
    }
    u.fds = int(u.fdTargets.size());
    return u;
}

void print(const char *when, const Usage &u)
{
    std::printf("%-28s VmHWM %7ld kB  VmRSS %7ld kB  open files %d\n", when, u.peakKb, u.rssKb, u.fds);
    std::fflush(stdout);
}

// Runs the window's event loop until the condition holds, looking again after every round of events.
bool runUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    poll.start(0);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!condition())
        loop.exec();
    return condition();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int fail(const char *what)
{
    std::fprintf(stderr, "soak: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("telelog.trace=false"));
    const int downloads = argc > 1 ? std::atoi(argv[1]) : 50;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 100000;

    QTemporaryDir dir;
    SimProcess sim;
    if (!sim.started())
        return fail("logger-sim did not start");

    E2eTest t;
    FrozenDayClock clock;
    t.ports.paths = {sim.devicePath()};
    Platform platform = t.platform();
    platform.clock = &clock;
    inicio w(platform, SessionThreading::CallerThread);
    w.setExitHandler([] {});
    print("before start-up", usage());
    if (!w.startUp() || !w.state().conectado)
        return fail("discovery found no logger");
    if (!runUntil([&] { return !w.channel(2).isOpen() && w.state().contador == 0; }, 10000))
        return fail("the configuration read did not end");

    QByteArray first;
    Usage afterFirst;
    for (int k = 1; k <= downloads; ++k) {
        const QString path = dir.filePath(QStringLiteral("datos%1.CSV").arg(k));
        t.messages.shown.clear();
        t.dialogs.replies = {path};
        t.messages.answers = {MessageBoxes::Answer::Ok, MessageBoxes::Answer::No};
        w.Command13->click();
        if (!runUntil([&] { return t.messages.texts().contains(QStringLiteral("Desea Abrir Archivo")); },
                      30000))
            return fail("a download did not end");
        if (t.messages.texts().first() != QStringLiteral("La descarga de datos se realizó con exito"))
            return fail(
                qPrintable(QStringLiteral("download %1 failed: ").arg(k) + t.messages.texts().first()));
        const QByteArray bytes = readFile(path);
        if (k == 1) {
            first = bytes;
            afterFirst = usage();
            print("after download 1", afterFirst);
        } else if (bytes != first) {
            return fail(qPrintable(QStringLiteral("file %1 differs from the first").arg(k)));
        }
        QFile::remove(path);
    }
    const Usage afterDownloads = usage();
    print(qPrintable(QStringLiteral("after download %1").arg(downloads)), afterDownloads);
    std::printf("every file byte-identical to the first (%lld bytes)\n", qlonglong(first.size()));

    int shown = 0;
    QObject::connect(w.Text60, &QPlainTextEdit::textChanged, &app, [&] {
        if (!w.Text60->toPlainText().isEmpty())
            ++shown;
    });
    t.messages.shown.clear();
    w.Command4->click();
    if (!runUntil([&] { return shown >= 1000; }, 30000))
        return fail("live data did not start");
    print("after 1000 live frames", usage());
    if (!runUntil([&] { return shown >= frames; }, 600000))
        return fail("live data stopped");
    w.Command4->click();
    if (!runUntil([&] { return !w.channel(6).isOpen(); }, 10000))
        return fail("live data did not end after PARAR");
    const Usage afterLive = usage();
    print(qPrintable(QStringLiteral("after %1 live frames").arg(shown)), afterLive);
    if (!t.messages.shown.isEmpty())
        return fail(qPrintable(t.messages.texts().join(QLatin1Char('|'))));
    if (!sim.errors().isEmpty())
        return fail(qPrintable(sim.errors()));

    std::printf("peak RSS growth after download 1: %ld kB; open files %d -> %d\n",
                afterLive.peakKb - afterFirst.peakKb, afterFirst.fds, afterLive.fds);
    if (afterLive.fds != afterFirst.fds) {
        std::printf("after download 1: %s\nat the end: %s\n",
                    qPrintable(afterFirst.fdTargets.join(QLatin1String(", "))),
                    qPrintable(afterLive.fdTargets.join(QLatin1String(", "))));
        return fail("file descriptors left open");
    }
    return 0;
}
