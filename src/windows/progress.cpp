#include "progress.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace {
// Client area 6735 x 1575 twips at 15 twips per pixel.
constexpr int Width = 449;
constexpr int Height = 105;
} // namespace

progress::progress(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("progress"));
    setFixedSize(Width, Height);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(pal);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(12, 14, Width - 24, 24);
    ProgressBar1->setTextVisible(false);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(12, 54, 120, 24);

    Command45 = new QPushButton(QStringLiteral("Cancel"), this);
    Command45->setObjectName(QStringLiteral("Command45"));
    Command45->setToolTip(QStringLiteral("Si cancela se interrunpira la comunicacion"));
    Command45->setGeometry(Width - 112, 52, 100, 28);
    connect(Command45, &QPushButton::clicked, this, &progress::cancelClicked);

    restoreDesign();
}

void progress::restoreDesign()
{
    setWindowTitle(QStringLiteral("Estado de Comunicacion"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(true);
    Label1->setText(QStringLiteral("00:00:00"));
    Command45->setVisible(true);
}

void progress::setTitle(const QString &title)
{
    setWindowTitle(title);
}

void progress::showWindow()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
}

void progress::showBar(int maximum)
{
    ProgressBar1->setRange(0, maximum);
    ProgressBar1->setVisible(true);
}

void progress::setBar(int value)
{
    ProgressBar1->setValue(qBound(ProgressBar1->minimum(), value, ProgressBar1->maximum()));
}

void progress::hideBar()
{
    ProgressBar1->setVisible(false);
}

void progress::setCancelVisible(bool visible)
{
    Command45->setVisible(visible);
}

void progress::setElapsed(const QString &text)
{
    Label1->setText(text);
}

void progress::closeWindow()
{
    hide();
    restoreDesign();
}

void progress::closeEvent(QCloseEvent *event)
{
    // Closing from the title bar ends the download as the cancel button does.
    event->ignore();
    emit cancelClicked();
}
