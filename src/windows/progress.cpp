// SPDX-License-Identifier: GPL-3.0-or-later
#include "progress.h"

#include "ui_progress.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

progress::progress(QWidget *parent) : QWidget(parent, Qt::Window)
{
    // The form: client area 6735 x 1575 twips at 15 twips per pixel, light grey, with the bar, the elapsed
    // time and the cancel button.
    Ui::progress form;
    form.setupUi(this);
    ProgressBar1 = form.ProgressBar1;
    Label1 = form.Label1;
    Command45 = form.Command45;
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
