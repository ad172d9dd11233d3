// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "charts/panelchart.h"
#include "data/series.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class FileDialogs;
class Files;
class MessageBoxes;
class PanelView;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QThread;

// A station the archive holds, as the chooser names it.
struct ArchivedStation
{
    QString serial; // the logger's eight characters
    QString ubicacion;
    QDateTime first; // its first and last archived moments, the logger's local readings
    QDateTime last;
};

// The window's way to the station archive, which the application supplies: an empty one (archiving off)
// hides the archive's controls. Each call sets *error to one line of Spanish when it returns nullopt.
struct ChartArchive
{
    std::function<std::optional<QList<ArchivedStation>>(QString *error)> stations;
    // The series of the station's records from `from` to `to`, both inclusive, however many: the window
    // calls it on a thread of its own, so that a period of years never holds up the window.
    std::function<std::optional<RecordSeries>(const QString &serial, const QDateTime &from,
                                              const QDateTime &to, QString *error)>
        period;

    bool available() const { return stations && period; }
};

// The chart window: one panel per quantity of the records, on one time axis that the wheel zooms and a drag
// pans in any panel, the others following; a reset back to the whole series, a read-out of the record under
// the pointer, and the image of the panels saved as PNG. It keeps its own copy of the series, so closing it
// touches nothing of the main window. With the station archive, a row of controls shows a period of a station
// in place of the records of the download, and goes back to them; the saved image's title line names the
// station and the period.
class graficos : public QWidget
{
    Q_OBJECT
public:
    graficos(RecordSeries series, FileDialogs &dialogs, Files &files, MessageBoxes &messages,
             QWidget *parent = nullptr);
    graficos(RecordSeries series, ChartArchive archive, FileDialogs &dialogs, Files &files,
             MessageBoxes &messages, QWidget *parent = nullptr);
    ~graficos() override;

    // The logger whose records the window was opened with: its serial number's eight characters (empty when
    // none was read) and its location.
    void setDownloadStation(const QString &serial, const QString &ubicacion);
    // What the saved image's title line names: the station of the records shown.
    QString imageSource() const { return m_source; }
    // A period of the archive is being read.
    bool loading() const { return m_worker != nullptr; }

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
    // The chosen station's records from Desde to Hasta in place of the panels shown, once the archive has
    // handed them over.
    void mostrarHistorico();
    // Back to the records the window was opened with.
    void ultimaDescarga();

    QPushButton *guardar, *restablecer;
    QLabel *lectura;
    // The archive's row; hidden without an archive.
    QWidget *historico;
    QComboBox *estacion;
    QDateTimeEdit *desde, *hasta;
    QPushButton *mostrar, *descarga;
    QLabel *nota;

private:
    void buildArchiveRow();
    void loadStations();
    void chooseStation(int index);
    void showSeries(RecordSeries series);
    void showPeriod(const ArchivedStation &station, std::optional<RecordSeries> period, const QString &error);
    void alignPanels();
    qint64 narrowest() const;

    RecordSeries m_series;
    RecordSeries m_download;
    QString m_source;
    QString m_downloadSource;
    QThread *m_worker = nullptr;
    ChartArchive m_archive;
    QList<ArchivedStation> m_stations;
    FileDialogs &m_dialogs;
    Files &m_files;
    MessageBoxes &m_messages;
    QList<Quantity> m_quantities;
    QList<PanelView *> m_views;
    QWidget *m_panelArea = nullptr;
    TimeRange m_full;
    TimeRange m_range;
};
