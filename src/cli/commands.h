// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "environment.h"
#include "exitstatus.h"

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Invocation;

// One subcommand: its name, its line in the overview, its options and what it does.
struct CommandSpec
{
    QString name;
    QString summary;
    // More of the command's help, after the summary; may be empty.
    QString details;
    // What follows "telelog-cli NAME" in the usage line.
    QString synopsis;
    // The positional arguments, all required.
    struct Argument
    {
        QString name;
        QString description;
        // An optional argument may only follow the required ones.
        bool optional = false;
    };
    QList<Argument> arguments;
    std::function<void(QCommandLineParser &)> declare;
    std::function<ExitStatus(Invocation &)> run;
};

// A command being run: its parsed arguments, the host, and the one way failures are reported.
class Invocation
{
public:
    Invocation(const CommandSpec &spec, const QCommandLineParser &args, CliEnvironment &env)
        : spec(spec), args(args), env(env)
    {}

    const CommandSpec &spec;
    const QCommandLineParser &args;
    CliEnvironment &env;

    // One line on standard error, "telelog-cli: NAME: text", and the status to end with; control characters
    // in text are written out (printable()).
    ExitStatus fail(ExitStatus status, const QString &text);
    // The line above and the command's usage; ends with BadUsage.
    ExitStatus usageError(const QString &text);
    void print(const QString &text);
    // One line on standard error that is no failure, "telelog-cli: NAME: text".
    void warn(const QString &text);
};

// Every subcommand, in the order the overview lists them.
QList<CommandSpec> commandTable();

// Runs telelog-cli with its arguments (arguments[0] is the program's name) and returns the exit status.
int runCli(const QStringList &arguments, CliEnvironment &env);
