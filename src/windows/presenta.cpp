// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenta.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

presenta::presenta(QWidget *parent) : QWidget(parent, Qt::SplashScreen)
{
    setObjectName(QStringLiteral("presenta"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(480, 300);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// A weather station on a hill under a morning sky: mast, wind vane, cup anemometer and radiation shield.
void presenta::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();

    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(0x2b, 0x5f, 0x9e));
    sky.setColorAt(0.7, QColor(0xa9, 0xd0, 0xf5));
    p.fillRect(rect(), sky);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xe0, 0x8a));
    p.drawEllipse(QPointF(w * 0.8, h * 0.25), 28, 28);

    p.setBrush(QColor(255, 255, 255, 210));
    for (const QPointF c :
         {QPointF(w * 0.2, h * 0.2), QPointF(w * 0.27, h * 0.17), QPointF(w * 0.33, h * 0.21)})
        p.drawEllipse(c, 30, 16);

    QPainterPath hill;
    hill.moveTo(0, h);
    hill.lineTo(0, h * 0.78);
    hill.quadTo(w * 0.5, h * 0.62, w, h * 0.8);
    hill.lineTo(w, h);
    hill.closeSubpath();
    p.setBrush(QColor(0x4c, 0x8c, 0x3a));
    p.drawPath(hill);

    const qreal mastX = w * 0.5;
    const qreal base = h * 0.7;
    const qreal top = h * 0.18;
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 4));
    p.drawLine(QPointF(mastX, base), QPointF(mastX, top));
    p.drawLine(QPointF(mastX - 60, top + 12), QPointF(mastX + 60, top + 12));

    // wind vane
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
    p.drawLine(QPointF(mastX - 60, top + 12), QPointF(mastX - 60, top - 8));
    p.setBrush(QColor(0xd0, 0x30, 0x30));
    QPolygonF vane;
    vane << QPointF(mastX - 90, top - 8) << QPointF(mastX - 60, top - 14) << QPointF(mastX - 36, top - 8)
         << QPointF(mastX - 60, top - 2);
    p.drawPolygon(vane);

    // cup anemometer
    p.drawLine(QPointF(mastX + 60, top + 12), QPointF(mastX + 60, top - 8));
    p.setBrush(QColor(0x30, 0x30, 0x30));
    for (int i = -1; i <= 1; i += 2) {
        p.drawLine(QPointF(mastX + 60, top - 8), QPointF(mastX + 60 + 18 * i, top - 8));
        p.drawEllipse(QPointF(mastX + 60 + 22 * i, top - 8), 5, 5);
    }

    // radiation shield and logger box
    p.setBrush(QColor(0xf4, 0xf4, 0xf4));
    for (int i = 0; i < 5; ++i)
        p.drawRect(QRectF(mastX + 4, h * 0.4 + i * 7, 34, 5));
    p.setBrush(QColor(0xe8, 0xe8, 0xd8));
    p.drawRect(QRectF(mastX - 34, h * 0.5, 30, 36));

    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    font.setPointSize(18);
    p.setFont(font);
    p.drawText(QRectF(0, h * 0.82, w, h * 0.18), Qt::AlignCenter, QStringLiteral("TeleLog"));
}
