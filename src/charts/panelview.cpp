// SPDX-License-Identifier: GPL-3.0-or-later
#include "panelview.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>

#include <cmath>

namespace {

// One notch of the wheel (120 units) narrows or widens the range by this much.
constexpr double kNotchFactor = 0.8;

} // namespace

PanelView::PanelView(PanelChart *chart, QWidget *parent) : QChartView(chart, parent), m_panel(chart)
{
    setRenderHint(QPainter::Antialiasing);
    setMouseTracking(true);
    setRubberBand(QChartView::NoRubberBand);
    setMinimumHeight(90);
}

void PanelView::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    emit resized();
}

void PanelView::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return QChartView::wheelEvent(event);
    emit zoomRequested(m_panel->timeAt(event->position().x()), std::pow(kNotchFactor, delta / 120.0));
    event->accept();
}

void PanelView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QChartView::mousePressEvent(event);
    m_dragging = true;
    m_lastX = event->position().x();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void PanelView::mouseMoveEvent(QMouseEvent *event)
{
    const qreal x = event->position().x();
    if (m_dragging) {
        // Dragging to the right brings earlier times into view.
        const qint64 ms = m_panel->timeAt(m_lastX) - m_panel->timeAt(x);
        m_lastX = x;
        if (ms != 0)
            emit panRequested(ms);
    }
    if (m_panel->plotArea().contains(event->position()))
        emit hovered(m_panel->timeAt(x));
    event->accept();
}

void PanelView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return QChartView::mouseReleaseEvent(event);
    m_dragging = false;
    unsetCursor();
    event->accept();
}
