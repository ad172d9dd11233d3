// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archive.h"
#include "commands.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

// A bound of a period in the logger's local time, as --from and --to take it: yyyy-MM-dd (a date alone is the
// whole day, from its first second to its last) or yyyy-MM-ddTHH:mm:ss.
std::optional<QDateTime> periodBound(const QString &text, bool end);

// The archive the settings name; nullptr with *error when it cannot be opened.
std::unique_ptr<Archive> openArchive(Invocation &run, QString *error);
