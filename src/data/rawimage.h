// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "memoria.h"

#include <QByteArray>
#include <QString>

// The raw image written beside a download's CSV: the 4096 downloaded blocks (rows 0..4095), 262,144 bytes.
// Read back as a base file it gives the same records.
constexpr qint64 kDownloadImageBytes = qint64(kDownloadBlocks) * Memoria::Cols;
QByteArray downloadImage(const Memoria &m);

// The raw image's name beside a CSV: the CSV's name with its ".csv" extension (any case) replaced by ".rgt",
// or with ".rgt" added when it has none, so that it never names the CSV itself.
QString rgtPathFor(const QString &csvPath);
