// SPDX-License-Identifier: GPL-3.0-or-later
#include "application.h"
#include "archive/archivesettings.h"
#include "desktopidentity.h"
#include "inicio.h"
#include "platform/hostplatform.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc > 1) {
        // Answered before any window system is reached, so that --help and --version work without a display.
        QCoreApplication core(argc, argv);
        setUpApplication(core);
        const CommandLineAnswer answer = readCommandLine(QCoreApplication::arguments());
        if (!answer.runWindow) {
            std::fputs(answer.out.toLocal8Bit().constData(), stdout);
            std::fputs(answer.err.toLocal8Bit().constData(), stderr);
            return answer.status;
        }
    }

    QApplication app(argc, argv);
    setUpApplication(app);
    applyDesktopIdentity();

    HostPlatform host;
    inicio w(host.platform());
    w.setArchiveSettings(readArchiveSettings(defaultSettingsPath(), qEnvironmentVariable("TELELOG_ARCHIVE")));
    host.setDialogTitle(w.windowTitle());
    QObject::connect(&w, &inicio::startUpFinished, &w, [&w] { w.show(); });
    if (!w.startUp())
        return 0;
    return app.exec();
}
