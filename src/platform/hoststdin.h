// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Everything on standard input up to its end, waiting for the writer as long as it takes: a pipe hands its
// bytes over in pieces, and a read that finds none yet is no end. At most maxBytes: a longer input fails, as
// does a read error; nullopt then with *error.
std::optional<QByteArray> readStandardInput(qint64 maxBytes, QString *error);
