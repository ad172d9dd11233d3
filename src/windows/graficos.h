// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "charts/panelchart.h"
#include "data/series.h"

#include <QList>
#include <QWidget>

class FileDialogs;
class Files;
class MessageBoxes;
class PanelView;
class QLabel;
class QPushButton;

// The chart window: one panel per quantity of the records, on one time axis that the wheel zooms and a drag
// pans in any panel, the others following; a reset back to the whole series, a read-out of the record under
// the pointer, and the image of the panels saved as PNG. It keeps its own copy of the series, so closing it
// touches nothing of the main window.
class graficos : public QWidget
{
    Q_OBJECT
public:
    graficos(RecordSeries series, FileDialogs &dialogs, Files &files, MessageBoxes &messages,
             QWidget *parent = nullptr);

    const RecordSeries &series() const { return m_series; }
    QList<Quantity> quantities() const { return m_quantities; }
    QList<PanelView *> panels() const { return m_views; }
    TimeRange timeRange() const { return m_range; }

    // Every panel shows range, kept inside the series and no narrower than a few sampling intervals.
    void setTimeRange(TimeRange range);
    void zoom(qint64 anchor, double factor);
    void pan(qint64 ms);
    void reset();
    // The read-out of the record nearest to ms.
    void showReadout(qint64 ms);
    void guardarImagen();

    QPushButton *guardar, *restablecer;
    QLabel *lectura;

private:
    void alignPanels();
    qint64 narrowest() const;

    RecordSeries m_series;
    FileDialogs &m_dialogs;
    Files &m_files;
    MessageBoxes &m_messages;
    QList<Quantity> m_quantities;
    QList<PanelView *> m_views;
    QWidget *m_panelArea = nullptr;
    TimeRange m_full;
    TimeRange m_range;
};
