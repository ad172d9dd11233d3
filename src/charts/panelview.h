// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panelchart.h"

#include <QChartView>

// A panel on screen. The wheel zooms the time axis around the time under the pointer, a drag with the left
// button pans it, and the pointer's time is reported for the read-out; the owner applies the new range to
// every panel, so that the panels follow one another.
class PanelView : public QChartView
{
    Q_OBJECT
public:
    PanelView(PanelChart *chart, QWidget *parent = nullptr);

    PanelChart *panel() const { return m_panel; }

signals:
    // factor < 1 narrows the range around anchor.
    void zoomRequested(qint64 anchor, double factor);
    // Moves the range by ms (positive: later times come into view).
    void panRequested(qint64 ms);
    void hovered(qint64 ms);
    // The view took a new size; the owner lines the panels up again.
    void resized();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    PanelChart *m_panel;
    bool m_dragging = false;
    qreal m_lastX = 0;
};
