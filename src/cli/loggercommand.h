// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands.h"
#include "loggersession.h"

#include <QCommandLineParser>

#include <optional>

// What the commands that talk to the logger share: the --port option and the way an exchange's end becomes
// the exit status and its one line.
extern const QString kPortOption;

void declarePortOption(QCommandLineParser &parser);

// Empty when --port is absent.
QString givenPort(const Invocation &run);
// --port with an empty path is a mistake (an unset variable in a script), not a wish to probe the host's
// ports: the usage error and its status; nothing when the option is absent or names a path.
std::optional<ExitStatus> refuseEmptyPort(Invocation &run);

// Done for an exchange that ended well; otherwise the line on standard error and the status: 3 when no
// logger answered, 4 when the exchange failed, 130 or 143 when a signal stopped it (what says what was left).
ExitStatus exchangeStatus(Invocation &run, const ExchangeResult &result, const LoggerSession &session,
                          const QString &leftBehind = QString());
