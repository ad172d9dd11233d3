#include "download.h"

#include "app/inicio.h"
#include "link/serialchannel.h"
#include "windows/progress.h"

#include <QPushButton>
#include <QTimer>

// TEMPORARY: click and receive filled in by the download work.
void Download::click() {}
void Download::receive() {}

void Download::cancel()
{
    w.Timer4->stop();
    if (w.channel(4).isOpen())
        w.channel(4).close();
    w.progressWindow().closeWindow();
    for (QPushButton *button : {w.Command43, w.Command13, w.Command2, w.configuracion, w.Command4})
        button->setEnabled(true);
}
