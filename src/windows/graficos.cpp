// SPDX-License-Identifier: GPL-3.0-or-later
#include "graficos.h"

#include "charts/chartimage.h"
#include "charts/panelview.h"
#include "data/archivetext.h"
#include "data/numberformat.h"
#include "platform/filedialogs.h"
#include "platform/files.h"
#include "platform/messagebox.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr qint64 kMinimumSpanMs = 10 * 60 * 1000;
constexpr int kNarrowestIntervals = 4;
const QSize kSmallestImage(800, 500);

QString reading(float v)
{
    return QString::fromLatin1(renderNumber(v)).trimmed();
}

// An archive's error as the one line the row has room for.
QString oneLine(const QString &error)
{
    return error.simplified();
}

// The headings of the summaries' table, column for column those of the daily CSV.
const QStringList kSummaryHeadings{
    QStringLiteral("Fecha"),
    QStringLiteral("Registros"),
    QStringLiteral("Cobertura [%]"),
    QStringLiteral("Temp. mínima [°C]"),
    QStringLiteral("Temp. máxima [°C]"),
    QStringLiteral("Temp. media [°C]"),
    QStringLiteral("Humedad mínima [%]"),
    QStringLiteral("Humedad máxima [%]"),
    QStringLiteral("Humedad media [%]"),
    QStringLiteral("Punto de rocío medio [°C]"),
    QStringLiteral("Lluvia [mm]"),
    QStringLiteral("Viento medio [km/h]"),
    QStringLiteral("Viento máximo [km/h]"),
    QStringLiteral("Radiación [MJ/m²]"),
    QStringLiteral("Presión media [kPa]"),
    QStringLiteral("Evaporación [mm]"),
    QStringLiteral("ET0 [mm]"),
};

// The title line's source for a logger that may have no serial number read.
QString sourceOf(const QString &serial, const QString &ubicacion)
{
    return serial.isEmpty() ? QStringLiteral("Estación sin número de serie")
                            : stationHeading(serial, ubicacion);
}

} // namespace

graficos::graficos(RecordSeries series, FileDialogs &dialogs, Files &files, MessageBoxes &messages,
                   QWidget *parent)
    : graficos(std::move(series), ChartArchive{}, dialogs, files, messages, parent)
{}

graficos::graficos(RecordSeries series, ChartArchive archive, FileDialogs &dialogs, Files &files,
                   MessageBoxes &messages, QWidget *parent)
    : QWidget(parent), m_download(series), m_source(sourceOf({}, {})), m_downloadSource(m_source),
      m_archive(std::move(archive)), m_dialogs(dialogs), m_files(files), m_messages(messages)
{
    setObjectName(QStringLiteral("graficos"));
    setWindowTitle(QStringLiteral("Graficos"));
    resize(1000, 760);

    m_panelArea = new QWidget(this);
    auto *column = new QVBoxLayout(m_panelArea);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    lectura = new QLabel(this);
    lectura->setObjectName(QStringLiteral("lectura"));
    lectura->setTextInteractionFlags(Qt::TextSelectableByMouse);
    restablecer = new QPushButton(QStringLiteral("Restablecer"), this);
    restablecer->setObjectName(QStringLiteral("restablecer"));
    guardar = new QPushButton(QStringLiteral("Guardar imagen"), this);
    guardar->setObjectName(QStringLiteral("guardar"));
    // Beside the saved image, the other output of the period shown; an archive's only, so hidden without one.
    resumen = new QPushButton(QStringLiteral("Resumen"), this);
    resumen->setObjectName(QStringLiteral("resumen"));
    resumen->setEnabled(false);
    connect(resumen, &QPushButton::clicked, this, &graficos::mostrarResumen);
    connect(restablecer, &QPushButton::clicked, this, &graficos::reset);
    connect(guardar, &QPushButton::clicked, this, &graficos::guardarImagen);

    buildArchiveRow();
    buildSummaryWindow();
    showSeries(std::move(series));

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lectura, 1);
    bottom->addWidget(restablecer);
    bottom->addWidget(resumen);
    bottom->addWidget(guardar);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(historico);
    layout->addWidget(m_panelArea, 1);
    layout->addLayout(bottom);

    if (m_archive.available()) {
        loadStations();
    } else {
        historico->hide();
        resumen->hide();
    }
}

graficos::~graficos()
{
    // A read under way is not waited for: it touches nothing of the window, and its thread deletes itself
    // once the archive has answered.
    if (m_worker) {
        m_worker->disconnect(this);
        if (m_worker->isFinished())
            delete m_worker;
    }
}

void graficos::closeEvent(QCloseEvent *event)
{
    ventanaResumen->close();
    QWidget::closeEvent(event);
}

void graficos::setDownloadStation(const QString &serial, const QString &ubicacion)
{
    m_downloadSource = sourceOf(serial, ubicacion);
    if (!descarga->isEnabled())
        m_source = m_downloadSource;
}

void graficos::buildArchiveRow()
{
    historico = new QWidget(this);
    historico->setObjectName(QStringLiteral("historico"));
    estacion = new QComboBox(historico);
    estacion->setObjectName(QStringLiteral("estacion"));
    estacion->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto dateTimeEdit = [this](const QString &name) {
        auto *edit = new QDateTimeEdit(historico);
        edit->setObjectName(name);
        // The archive's moments are the logger's plain readings: no time zone may shift them.
        edit->setTimeSpec(Qt::UTC);
        edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        edit->setCalendarPopup(true);
        return edit;
    };
    desde = dateTimeEdit(QStringLiteral("desde"));
    hasta = dateTimeEdit(QStringLiteral("hasta"));
    mostrar = new QPushButton(QStringLiteral("Mostrar historico"), historico);
    mostrar->setObjectName(QStringLiteral("mostrar"));
    descarga = new QPushButton(QStringLiteral("Ultima descarga"), historico);
    descarga->setObjectName(QStringLiteral("descarga"));
    descarga->setEnabled(false);

    nota = new QLabel(historico);
    nota->setObjectName(QStringLiteral("nota"));
    nota->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(estacion, &QComboBox::currentIndexChanged, this, &graficos::chooseStation);
    connect(mostrar, &QPushButton::clicked, this, &graficos::mostrarHistorico);
    connect(descarga, &QPushButton::clicked, this, &graficos::ultimaDescarga);

    auto *row = new QHBoxLayout(historico);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("Estacion"), historico));
    row->addWidget(estacion);
    row->addWidget(new QLabel(QStringLiteral("Desde"), historico));
    row->addWidget(desde);
    row->addWidget(new QLabel(QStringLiteral("Hasta"), historico));
    row->addWidget(hasta);
    row->addWidget(mostrar);
    row->addWidget(descarga);
    row->addWidget(nota, 1);
}

void graficos::buildSummaryWindow()
{
    // A window of its own, so that the table and the panels can be looked at side by side; it goes with the
    // chart window.
    ventanaResumen = new QWidget(this, Qt::Window);
    ventanaResumen->setObjectName(QStringLiteral("ventanaResumen"));
    ventanaResumen->resize(1100, 500);
    tablaResumen = new QTableWidget(0, int(kSummaryHeadings.size()), ventanaResumen);
    tablaResumen->setObjectName(QStringLiteral("Resumen"));
    tablaResumen->setHorizontalHeaderLabels(kSummaryHeadings);
    tablaResumen->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tablaResumen->verticalHeader()->hide();
    exportar = new QPushButton(QStringLiteral("Exportar CSV"), ventanaResumen);
    exportar->setObjectName(QStringLiteral("exportar"));
    connect(exportar, &QPushButton::clicked, this, &graficos::exportarResumen);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(exportar);
    auto *layout = new QVBoxLayout(ventanaResumen);
    layout->addWidget(tablaResumen, 1);
    layout->addLayout(bottom);
}

// The cells are the export's own fields, so that the table shows what the file holds.
void graficos::fillSummaryTable()
{
    QList<QByteArray> lines = dailyCsv(m_summaries).split('\n');
    if (!lines.isEmpty())
        lines.removeFirst();
    tablaResumen->setRowCount(0);
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const int row = tablaResumen->rowCount();
        tablaResumen->insertRow(row);
        const QList<QByteArray> fields = line.split(',');
        for (int column = 0; column < fields.size() && column < tablaResumen->columnCount(); ++column) {
            QString text = QString::fromUtf8(fields[column]);
            if (column == 0)
                text = QDate::fromString(text, Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy"));
            auto *item = new QTableWidgetItem(text);
            item->setTextAlignment(column == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                               : Qt::AlignRight | Qt::AlignVCenter);
            tablaResumen->setItem(row, column, item);
        }
    }
    tablaResumen->resizeColumnsToContents();
    ventanaResumen->setWindowTitle(QStringLiteral("Resumen diario: %1").arg(m_source));
}

void graficos::mostrarResumen()
{
    if (m_summaries.empty())
        return;
    ventanaResumen->show();
    ventanaResumen->raise();
}

void graficos::exportarResumen()
{
    if (m_summaries.empty())
        return;
    const QString proposed =
        QStringLiteral("resumen %1 %2 %3")
            .arg(m_summarySerial, m_summaries.front().date.toString(QStringLiteral("yyyy-MM-dd")),
                 m_summaries.back().date.toString(QStringLiteral("yyyy-MM-dd")));
    const QString path =
        m_dialogs.saveFile(QStringLiteral("resumen diario csv (*.csv)|*.csv"),
                           QStringLiteral("C:\\Mis Documentos\\"), proposed, QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    QString error;
    if (!m_files.writeAll(path, dailyCsv(m_summaries), &error))
        m_messages.show(QStringLiteral("ERROR al grabar el resumen") + QStringLiteral("\r\n") + error,
                        MessageBoxes::Buttons::Ok, MessageBoxes::Icon::Critical);
}

void graficos::read(std::function<void()> work, std::function<void()> done)
{
    m_worker = QThread::create(std::move(work));
    // The thread deletes itself, also when the window has gone before the archive answered.
    connect(m_worker, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &QThread::finished, this, [this, done = std::move(done)] {
        m_worker = nullptr;
        done();
    });
    m_worker->start();
}

void graficos::setArchiveRowEnabled(bool enabled)
{
    for (QWidget *control : {static_cast<QWidget *>(estacion), static_cast<QWidget *>(desde),
                             static_cast<QWidget *>(hasta), static_cast<QWidget *>(mostrar)})
        control->setEnabled(enabled);
}

void graficos::loadStations()
{
    setArchiveRowEnabled(false);
    nota->setText(QStringLiteral("Leyendo las estaciones del historico..."));
    struct Result
    {
        std::optional<QList<ArchivedStation>> stations;
        QString error;
    };
    auto result = std::make_shared<Result>();
    read([stations = m_archive.stations, result] { result->stations = stations(&result->error); },
         [this, result] { showStations(result->stations, result->error); });
}

void graficos::showStations(const std::optional<QList<ArchivedStation>> &stations, const QString &error)
{
    nota->clear();
    m_stations = stations.value_or(QList<ArchivedStation>{});
    for (const ArchivedStation &s : m_stations)
        estacion->addItem(s.ubicacion.isEmpty() ? s.serial
                                                : QStringLiteral("%1  %2").arg(s.serial, s.ubicacion));
    const bool usable = !m_stations.isEmpty();
    setArchiveRowEnabled(usable);
    if (!stations)
        nota->setText(oneLine(error));
    else if (!usable)
        nota->setText(QStringLiteral("El archivo historico no tiene estaciones"));
}

void graficos::chooseStation(int index)
{
    if (index < 0 || index >= m_stations.size())
        return;
    desde->setDateTime(m_stations[index].first);
    hasta->setDateTime(m_stations[index].last);
}

void graficos::mostrarHistorico()
{
    const int index = estacion->currentIndex();
    if (!m_archive.available() || index < 0 || index >= m_stations.size() || m_worker)
        return;
    const ArchivedStation station = m_stations[index];
    const QDateTime from = desde->dateTime();
    const QDateTime to = hasta->dateTime();
    if (from > to) {
        nota->setText(QStringLiteral("Desde es posterior a Hasta"));
        return;
    }
    auto result = std::make_shared<PeriodRead>();
    // The summaries are of the days Desde to Hasta, as "archive daily --from --to" gives them.
    read(
        [period = m_archive.period, summaries = m_archive.summaries, serial = station.serial, from, to,
         result] {
            result->period = period(serial, from, to, &result->error);
            if (result->period && !result->period->isEmpty() && summaries)
                result->days = summaries(serial, from.date(), to.date(), &result->daysError);
        },
        [this, station, result] {
            mostrar->setEnabled(true);
            showPeriod(station, std::move(*result));
        });
    mostrar->setEnabled(false);
    nota->setText(QStringLiteral("Leyendo el historico de %1...").arg(station.serial));
}

void graficos::showPeriod(const ArchivedStation &station, PeriodRead read)
{
    if (!read.period) {
        nota->setText(oneLine(read.error));
        return;
    }
    if (read.period->isEmpty()) {
        nota->setText(QStringLiteral("No hay registros de %1 en ese periodo").arg(station.serial));
        return;
    }
    const int count = read.period->size();
    m_summaries = read.days.value_or(std::vector<DailySummary>{});
    m_summarySerial = station.serial;
    read.period->et0 = dailyEt0(m_summaries);
    showSeries(std::move(*read.period));
    m_source = stationHeading(station.serial, station.ubicacion);
    descarga->setEnabled(true);
    resumen->setEnabled(!m_summaries.empty());
    fillSummaryTable();
    QString text = QStringLiteral("Historico de %1: %2 registros").arg(station.serial).arg(count);
    if (m_archive.summaries && !read.days)
        text += QStringLiteral(" (sin resumen diario: %1)").arg(oneLine(read.daysError));
    nota->setText(text);
}

void graficos::ultimaDescarga()
{
    showSeries(m_download);
    m_source = m_downloadSource;
    descarga->setEnabled(false);
    m_summaries.clear();
    resumen->setEnabled(false);
    ventanaResumen->hide();
    fillSummaryTable();
    nota->clear();
}

void graficos::showSeries(RecordSeries series)
{
    for (PanelView *view : m_views)
        delete view;
    m_views.clear();
    lectura->clear();

    m_series = std::move(series);
    m_quantities = availableQuantities(m_series);
    m_full = fullRange(m_series);
    m_range = m_full;

    auto *column = static_cast<QVBoxLayout *>(m_panelArea->layout());
    for (qsizetype i = 0; i < m_quantities.size(); ++i) {
        auto *view = new PanelView(new PanelChart(m_series, m_quantities[i], i + 1 == m_quantities.size()),
                                   m_panelArea);
        view->setObjectName(QStringLiteral("panel_") + quantityName(m_quantities[i]));
        column->addWidget(view, 1);
        connect(view, &PanelView::zoomRequested, this, &graficos::zoom);
        connect(view, &PanelView::panRequested, this, &graficos::pan);
        connect(view, &PanelView::hovered, this, &graficos::showReadout);
        connect(view, &PanelView::resized, this, &graficos::alignPanels);
        m_views.append(view);
    }
    // The new panels take their places now rather than on a later turn of the event loop, so that a series
    // that arrives from a reading thread is drawn at its width as soon as it is shown.
    for (PanelView *view : m_views)
        view->show();
    column->activate();
}

void graficos::alignPanels()
{
    QList<PanelChart *> charts;
    for (PanelView *view : m_views)
        charts.append(view->panel());
    PanelChart::alignPlotAreas(charts);
}

qint64 graficos::narrowest() const
{
    return std::min(m_full.width(), std::max(kMinimumSpanMs, kNarrowestIntervals * m_series.stepMs));
}

void graficos::setTimeRange(TimeRange range)
{
    qint64 width = std::clamp(range.width(), narrowest(), m_full.width());
    TimeRange r{range.min, range.min + width};
    if (r.min < m_full.min)
        r = {m_full.min, m_full.min + width};
    if (r.max > m_full.max)
        r = {m_full.max - width, m_full.max};
    m_range = r;
    for (PanelView *view : m_views)
        view->panel()->setTimeRange(r);
    // The value axes follow the records in view, and with their labels the room they take.
    alignPanels();
}

void graficos::zoom(qint64 anchor, double factor)
{
    if (!(factor > 0))
        return;
    const double width = double(m_range.width()) * factor;
    const double before = double(anchor - m_range.min) / double(std::max<qint64>(1, m_range.width()));
    const qint64 min = anchor - qint64(std::llround(before * width));
    setTimeRange({min, min + qint64(std::llround(width))});
}

void graficos::pan(qint64 ms)
{
    setTimeRange({m_range.min + ms, m_range.max + ms});
}

void graficos::reset()
{
    setTimeRange(m_full);
}

void graficos::showReadout(qint64 ms)
{
    if (m_series.isEmpty())
        return;
    const auto it = std::lower_bound(m_series.times.cbegin(), m_series.times.cend(), ms);
    qsizetype i = it - m_series.times.cbegin();
    if (i == m_series.times.size() || (i > 0 && ms - m_series.times[i - 1] < m_series.times[i] - ms))
        --i;
    auto v = [&](Channel c) { return reading(float(m_series.channel(c)[i])); };
    QStringList parts{momentText(m_series.times[i], QStringLiteral("dd/MM/yyyy HH:mm:ss"))};
    for (Quantity q : m_quantities) {
        switch (q) {
        case Quantity::Temperatura:
            parts << v(Channel::Temperatura) + QStringLiteral(" °C");
            break;
        case Quantity::Humedad:
            parts << v(Channel::Humedad) + QStringLiteral(" %");
            break;
        case Quantity::Lluvia:
            parts
                << QStringLiteral("lluvia %1 mm (total %2)").arg(v(Channel::Lluvia), v(Channel::LluviaTotal));
            break;
        case Quantity::Viento:
            parts << QStringLiteral("viento %1 km/h %2°").arg(v(Channel::Velocidad), v(Channel::Direccion));
            break;
        case Quantity::Presion:
            parts << v(Channel::Presion) + QStringLiteral(" kPa");
            break;
        case Quantity::Radiacion:
            parts << v(Channel::Radiacion) + QStringLiteral(" kW/m²");
            break;
        case Quantity::Evaporacion:
            parts << QStringLiteral("evap. %1 mm").arg(v(Channel::Evaporacion));
            break;
        case Quantity::Et0: {
            // The ET0 of the record's day.
            const BarSpan day = barSpanOf(m_series.times[i], BarPeriod::Day);
            const auto it = std::find_if(m_series.et0.cbegin(), m_series.et0.cend(),
                                         [&](const DailyValue &d) { return d.dayMs == day.start; });
            if (it != m_series.et0.cend())
                parts << QStringLiteral("ET0 del día %1 mm").arg(QString::number(it->value, 'f', 2));
            break;
        }
        }
    }
    lectura->setText(parts.join(QStringLiteral("  ")));
    for (PanelView *view : m_views)
        view->panel()->setCursorTime(m_series.times[i]);
}

void graficos::guardarImagen()
{
    // The dialog adds the extension to a name typed without one, so that its question about replacing a file
    // names the file written.
    const QString path =
        m_dialogs.saveFile(QStringLiteral("imagen png (*.png)|*.png"), QStringLiteral("C:\\Mis Documentos\\"),
                           QStringLiteral("graficos"), QStringLiteral("png"));
    if (path.isEmpty())
        return;
    const QSize size = m_panelArea->size().expandedTo(kSmallestImage);
    const QByteArray png = renderPanelsPng(m_series, m_quantities, size, m_range, m_source);
    QString error;
    if (png.isEmpty() || !m_files.writeAll(path, png, &error))
        m_messages.show(QStringLiteral("ERROR al grabar imagen") + QStringLiteral("\r\n") + error,
                        MessageBoxes::Buttons::Ok, MessageBoxes::Icon::Critical);
}
