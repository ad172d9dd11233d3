// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panelchart.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

// The slices of an image of the given size that the panels take, top to bottom: equal shares, the last one
// taller by the height of the time labels it carries.
QList<QRect> panelRects(QSize size, int count);

// The panels of the quantities, stacked on one time axis, drawn into an image of the given size without a
// window (a QApplication must exist; the offscreen platform serves). The whole series unless a range is
// given.
QImage renderPanels(const RecordSeries &series, const QList<Quantity> &quantities, QSize size,
                    std::optional<TimeRange> range = std::nullopt, QList<QRectF> *plotAreas = nullptr);

// The same image as PNG bytes; empty if it cannot be encoded.
QByteArray renderPanelsPng(const RecordSeries &series, const QList<Quantity> &quantities, QSize size,
                           std::optional<TimeRange> range = std::nullopt);
