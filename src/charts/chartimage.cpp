// SPDX-License-Identifier: GPL-3.0-or-later
#include "chartimage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QImageWriter>
#include <QPainter>

// Lays out panels one above another and draws them into an image or PNG bytes. panelRects divides
// the height, stackPanels puts a chart in each slice, renderPanels paints the scene that holds
// them, and renderPanelsPng encodes the result. Charts need their geometry and time range before
// they are aligned, and the posted layout events must run before painting. A size without room for
// panels gives no slices and so no charts.
QList<QRect> panelRects(QSize size, int count, int top)
{
    QList<QRect> out;
    const int height = size.height() - top;
    if (count <= 0 || size.width() <= 0 || height <= 0)
        return out;
    // The time labels' height is set aside before dividing; the lower bound keeps a share positive
    // when the labels alone would fill the height.
    const int share = std::max(1, (height - PanelChart::LabelsHeight) / count);
    int y = top;
    for (int i = 0; i < count; ++i) {
        // The last panel takes all that is left, which is the labels' height plus the remainder of
        // the division, so the slices end exactly at the bottom.
        const int h = i + 1 == count ? size.height() - y : share;
        out.append(QRect(0, y, size.width(), h));
        y += h;
    }
    return out;
}

QList<PanelChart *> stackPanels(QGraphicsScene &scene, const RecordSeries &series,
                                const QList<Quantity> &quantities, QRect area, std::optional<TimeRange> range)
{
    // QRect::bottom() is the last row inside, hence the + 1: an area from 30 with height 570 has
    // bottom 599, and the slices must reach 600.
    const QList<QRect> rects =
        panelRects(QSize(area.width(), area.bottom() + 1), int(quantities.size()), area.top());
    QList<PanelChart *> charts;
    for (qsizetype i = 0; i < quantities.size() && i < rects.size(); ++i) {
        auto *chart = new PanelChart(series, quantities[i], i + 1 == quantities.size());
        scene.addItem(chart);
        chart->setGeometry(rects[i].translated(area.left(), 0));
        // Without a range the chart keeps the full range its constructor set.
        if (range)
            chart->setTimeRange(*range);
        charts.push_back(chart);
    }
    // Aligning compares the axis widths of all the charts, so it waits until each one is placed
    // and has its range.
    PanelChart::alignPlotAreas(charts);
    // The series items follow the layout on posted requests; they must be done before drawing.
    QCoreApplication::sendPostedEvents();
    return charts;
}

QImage renderPanels(const RecordSeries &series, const QList<Quantity> &quantities, QSize size,
                    std::optional<TimeRange> range, QList<QRectF> *plotAreas, const QString &source)
{
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    image.fill(Qt::white);

    // The title never takes more than a quarter of the image: at a height of 80 it gets 20 pixels.
    const int top = source.isEmpty() ? 0 : std::min(kImageTitleHeight, size.height() / 4);
    QGraphicsScene scene(QRectF(QPointF(0, 0), QSizeF(size)));
    const QList<PanelChart *> charts =
        stackPanels(scene, series, quantities, QRect(0, top, size.width(), size.height() - top), range);
    // plotArea() is relative to its chart, so the chart's position is added to give image pixels.
    // The rectangles are copied out because the charts go with the local scene.
    if (plotAreas) {
        plotAreas->clear();
        for (PanelChart *chart : charts)
            plotAreas->append(chart->plotArea().translated(chart->pos()));
    }

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    scene.render(&painter, QRectF(image.rect()), scene.sceneRect());
    if (top > 0) {
        // Falls back to the same full range the charts use, so the title names the period that is
        // drawn.
        const TimeRange shown = range.value_or(fullRange(series));
        QFont font = painter.font();
        font.setPointSizeF(10);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(0x20, 0x20, 0x20));
        const qreal left = charts.isEmpty() ? 8 : charts.front()->plotArea().left();
        const QRectF line(left, 0, size.width() - left - 8, top);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(chartTitle(source, series, shown.min, shown.max),
                                                       Qt::ElideRight, int(line.width())));
    }
    return image;
}

QByteArray renderPanelsPng(const RecordSeries &series, const QList<Quantity> &quantities, QSize size,
                           std::optional<TimeRange> range, const QString &source)
{
    const QImage image = renderPanels(series, quantities, size, range, nullptr, source);
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Light compression: the image is mostly flat colour, and the heavier levels cost far more time than
    // bytes.
    writer.setQuality(85);
    // A failed write returns an empty array, not the bytes written so far.
    if (!writer.write(image))
        return {};
    return bytes;
}
