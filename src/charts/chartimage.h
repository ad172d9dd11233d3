// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panelchart.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

class QGraphicsScene;

// The slices of an image of the given size that the panels take, top to bottom from `top`: equal shares, the
// last one taller by the height of the time labels it carries.
QList<QRect> panelRects(QSize size, int count, int top = 0);

// The panels of the quantities stacked over `area` of the scene, which owns them, on one time axis (the whole
// series unless a range is given), laid out and lined up ready to draw.
QList<PanelChart *> stackPanels(QGraphicsScene &scene, const RecordSeries &series,
                                const QList<Quantity> &quantities, QRect area,
                                std::optional<TimeRange> range = std::nullopt);

// Room the title line takes at the top of an image that has one.
constexpr int kImageTitleHeight = 30;

// The panels of the quantities, stacked on one time axis, drawn into an image of the given size without a
// window (a QApplication must exist; the offscreen platform serves). The whole series unless a range is
// given. With a source (stationHeading(), or a file's name), a title line at the top names it and the period
// of the records drawn (chartTitle()).
QImage renderPanels(const RecordSeries &series, const QList<Quantity> &quantities, QSize size,
                    std::optional<TimeRange> range = std::nullopt, QList<QRectF> *plotAreas = nullptr,
                    const QString &source = {});

// The same image as PNG bytes; empty if it cannot be encoded.
QByteArray renderPanelsPng(const RecordSeries &series, const QList<Quantity> &quantities, QSize size,
                           std::optional<TimeRange> range = std::nullopt, const QString &source = {});
