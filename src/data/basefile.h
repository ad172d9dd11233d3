#pragma once

#include "memoria.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// The most bytes a base file ever contributes (rows 0..kMemo); readers need not read more.
constexpr qint64 kBaseFileBytes = 4099 * 64;

// Copies a base file into memoria: cell (0,0) := 0 first, then for rows 0..memo byte k = row*64 + col when
// the content reaches it. Cells the content does not reach keep what they held. onRow(r) after each row.
void copyBaseFile(Memoria &m, QByteArrayView content, int memo, const std::function<void(int)> &onRow);

// The raw image written beside a download's CSV: the 4096 downloaded blocks (rows 0..4095), 262,144 bytes.
// Read back as a base file it gives the same records.
constexpr qint64 kDownloadImageBytes = 4096 * 64;
QByteArray downloadImage(const Memoria &m);

// The raw image's name beside a CSV: the CSV's name with its ".csv" extension (any case) replaced by ".rgt",
// or with ".rgt" added when it has none, so that it never names the CSV itself.
QString rgtPathFor(const QString &csvPath);
