// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session/loggersession.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The save step after a download, as telelog-cli download and the collector hand it to the session: the
// memory image and the CSV as the window exports them at `exportAt`, and the records for the archive at
// archiveUrl when one is given. An empty csvPath takes the window's proposed name in folder (the current
// one when empty), and then never replaces an earlier download's files; an empty rgtPath goes beside the
// CSV. No clock is set.
SaveRequest downloadSave(const Configuration &record, const DownloadResult &downloaded,
                         const QDateTime &exportAt, const QString &folder, const QString &csvPath,
                         const QString &rgtPath, const std::optional<QString> &archiveUrl);
