// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands.h"
#include "sessionclient.h"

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

// Why the --port given cannot stand (a network address written wrong), or nothing.
std::optional<QString> badPortOption(const QCommandLineParser &parser);

// Done when there is no failure; otherwise the line on standard error and the status: 3 when no logger
// answered or the port could not be used, 4 when the exchange failed, 5 when a file could not be written, 6
// when the archive failed, 130 or 143 when a signal stopped it (leftBehind says what was left).
ExitStatus exchangeStatus(Invocation &run, const std::optional<SessionFailure> &failure,
                          const SessionClient &session, const QString &leftBehind = QString());
