// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "charts/panelchart.h"
#include "data/climate.h"
#include "data/series.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class FileDialogs;
class Files;
class MessageBoxes;
class PanelView;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QTableWidget;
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
// hides the archive's controls. Each call sets *error to one line of Spanish when it returns nullopt. The
// window makes every call on a thread of its own, so that neither a period of years nor an archive that does
// not answer holds up the window: none may touch the window.
struct ChartArchive
{
    std::function<std::optional<QList<ArchivedStation>>(QString *error)> stations;
    // The series of the station's records from `from` to `to`, both inclusive, however many.
    std::function<std::optional<RecordSeries>(const QString &serial, const QDateTime &from,
                                              const QDateTime &to, QString *error)>
        period;
    // The station's daily summaries from `from` to `to`, both inclusive days; none given: no summaries.
    std::function<std::optional<std::vector<DailySummary>>(const QString &serial, const QDate &from,
                                                           const QDate &to, QString *error)>
        summaries;

    bool available() const { return stations && period; }
};

// The chart window: one panel per quantity of the records, on one time axis that the wheel zooms and a drag
// pans in any panel, the others following; a reset back to the whole series, a read-out of the record under
// the pointer, and the image of the panels saved as PNG. It keeps its own copy of the series, so closing it
// touches nothing of the main window. With the station archive, a row of controls shows a period of a station
// in place of the records of the download, and goes back to them; the saved image's title line names the
// station and the period. A period of the archive comes with its days' summaries: the ET0 panel of a long
// period, and "Resumen", a window of their table with its export to CSV.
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
    // The archive is being read: its stations, or a period.
    bool loading() const { return m_worker != nullptr; }
    // The daily summaries of the archive's period shown; empty for the download's records.
    const std::vector<DailySummary> &summaries() const { return m_summaries; }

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
    // The window of the daily summaries of the period shown.
    void mostrarResumen();
    // The daily summaries written to a CSV file that the operator names, as "archive daily --csv" writes
    // them.
    void exportarResumen();

    QPushButton *guardar, *restablecer;
    // The daily summaries of the archive's period shown; hidden without an archive.
    QPushButton *resumen;
    QLabel *lectura;
    // The archive's row; hidden without an archive.
    QWidget *historico;
    QComboBox *estacion;
    QDateTimeEdit *desde, *hasta;
    QPushButton *mostrar, *descarga;
    QLabel *nota;
    // The summaries' window: its table and its export.
    QWidget *ventanaResumen;
    QTableWidget *tablaResumen;
    QPushButton *exportar;

protected:
    // The summaries' window closes with the chart window.
    void closeEvent(QCloseEvent *event) override;

private:
    void buildArchiveRow();
    void buildSummaryWindow();
    void fillSummaryTable();
    // Runs work on a thread of its own, then done on the window's thread; one at a time.
    void read(std::function<void()> work, std::function<void()> done);
    void setArchiveRowEnabled(bool enabled);
    void loadStations();
    void showStations(const std::optional<QList<ArchivedStation>> &stations, const QString &error);
    void chooseStation(int index);
    void showSeries(RecordSeries series);
    struct PeriodRead
    {
        std::optional<RecordSeries> period;
        QString error;
        std::optional<std::vector<DailySummary>> days;
        QString daysError;
    };
    void showPeriod(const ArchivedStation &station, PeriodRead read);
    void alignPanels();
    qint64 narrowest() const;

    RecordSeries m_series;
    RecordSeries m_download;
    QString m_source;
    QString m_downloadSource;
    QThread *m_worker = nullptr;
    ChartArchive m_archive;
    QList<ArchivedStation> m_stations;
    std::vector<DailySummary> m_summaries;
    QString m_summarySerial;
    FileDialogs &m_dialogs;
    Files &m_files;
    MessageBoxes &m_messages;
    QList<Quantity> m_quantities;
    QList<PanelView *> m_views;
    QWidget *m_panelArea = nullptr;
    TimeRange m_full;
    TimeRange m_range;
};
