#include "desktopidentity.h"
#include "inicio.h"
#include "platform/platform.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TeleLog"));
    QApplication::setApplicationDisplayName(QStringLiteral("TeleLog"));
    applyDesktopIdentity();

    HostPlatform host;
    inicio w(host.platform());
    if (!w.startUp())
        return 0;
    w.show();
    return app.exec();
}
