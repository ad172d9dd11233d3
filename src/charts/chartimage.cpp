// SPDX-License-Identifier: GPL-3.0-or-later
#include "chartimage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QImageWriter>
#include <QPainter>

QList<QRect> panelRects(QSize size, int count)
{
    QList<QRect> out;
    if (count <= 0 || size.isEmpty())
        return out;
    const int share = std::max(1, (size.height() - PanelChart::LabelsHeight) / count);
    int y = 0;
    for (int i = 0; i < count; ++i) {
        const int h = i + 1 == count ? size.height() - y : share;
        out.append(QRect(0, y, size.width(), h));
        y += h;
    }
    return out;
}

QImage renderPanels(const RecordSeries &series, const QList<Quantity> &quantities, QSize size,
                    std::optional<TimeRange> range, QList<QRectF> *plotAreas)
{
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    image.fill(Qt::white);

    QGraphicsScene scene(QRectF(QPointF(0, 0), QSizeF(size)));
    const QList<QRect> rects = panelRects(size, int(quantities.size()));
    QList<PanelChart *> charts;
    for (qsizetype i = 0; i < quantities.size(); ++i) {
        auto *chart = new PanelChart(series, quantities[i], i + 1 == quantities.size());
        scene.addItem(chart); // the scene owns it
        chart->setGeometry(rects[i]);
        if (range)
            chart->setTimeRange(*range);
        charts.push_back(chart);
    }
    PanelChart::alignPlotAreas(charts);
    // The series items follow the layout on posted requests; they must be done before drawing.
    QCoreApplication::sendPostedEvents();
    if (plotAreas) {
        plotAreas->clear();
        for (qsizetype i = 0; i < charts.size(); ++i)
            plotAreas->append(charts[i]->plotArea().translated(rects[i].topLeft()));
    }

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    scene.render(&painter, QRectF(image.rect()), scene.sceneRect());
    return image;
}

QByteArray renderPanelsPng(const RecordSeries &series, const QList<Quantity> &quantities, QSize size,
                           std::optional<TimeRange> range)
{
    const QImage image = renderPanels(series, quantities, size, range);
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Light compression: the image is mostly flat colour, and the heavier levels cost far more time than
    // bytes.
    writer.setQuality(85);
    if (!writer.write(image))
        return {};
    return bytes;
}
