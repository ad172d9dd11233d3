// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands.h"

#include "loggercommand.h"
#include "printable.h"
#include "subcommands.h"

#include <QCommandLineOption>
#include <QCoreApplication>

#include <algorithm>

#ifndef TELELOG_VERSION
#error "TELELOG_VERSION must give the program's version"
#endif

namespace {

// Holds the program's entry into its commands: runCli() handles the options before the command,
// finds the command in commandTable() and hands it the remaining arguments. runCommand() then
// parses those with a parser of the command's own, answers --help, checks the positional arguments
// and calls the command's run function with an Invocation. The command reports back through that
// Invocation, results to one device and messages to the other, and its ExitStatus becomes the
// return value of runCli().
const QString kProgram = QStringLiteral("telelog-cli");

// A missing device drops the text without an error, so callers need no check of their own.
void write(QIODevice *device, const QString &text)
{
    if (device)
        device->write(text.toUtf8());
}

// Free text broken into lines of at most 79 characters at blanks, as QCommandLineParser breaks its options.
constexpr qsizetype kWidth = 79;

QString wrapped(const QString &text)
{
    QStringList lines;
    // An empty paragraph still yields an empty line, so blank lines in the text are kept.
    for (const QString &paragraph : text.split(u'\n')) {
        QString line;
        for (const QString &word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
            // The check needs a word already on the line, so a word longer than the width is left
            // whole on its own line.
            if (!line.isEmpty() && line.size() + 1 + word.size() > kWidth) {
                lines.append(line);
                line.clear();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        lines.append(line);
    }
    return lines.join(u'\n') + u'\n';
}

// A command's line of the overview: its name, then its summary, which goes on under itself when it is too
// long for an 80-column terminal.
QString overviewLine(const QString &name, const QString &summary)
{
    QString text = name;
    qsizetype lineStart = 0;
    // The name arrives padded, and its length sets where continued lines begin: a name part of 12
    // characters leaves 67 for the summary on each line.
    const qsizetype indent = name.size();
    bool first = true;
    for (const QString &word : summary.split(u' ', Qt::SkipEmptyParts)) {
        // The length of the current line is the text's size less lineStart. The first word is
        // exempt, as it always follows the name.
        if (!first && text.size() - lineStart + 1 + word.size() > kWidth) {
            text += u'\n';
            lineStart = text.size();
            text += QString(indent, u' ') + word;
            continue;
        }
        text += (first ? QString() : QStringLiteral(" ")) + word;
        first = false;
    }
    return text + u'\n';
}

QString commandUsage(const CommandSpec &spec)
{
    QString line = QStringLiteral("Uso: %1 %2").arg(kProgram, spec.name);
    if (!spec.synopsis.isEmpty())
        line += u' ' + spec.synopsis;
    return line + u'\n';
}

const QString kTopUsage = QStringLiteral("Uso: telelog-cli ORDEN [opciones]\n");

QString topHelp(const QList<CommandSpec> &commands)
{
    qsizetype width = 0;
    for (const CommandSpec &spec : commands)
        width = std::max(width, spec.name.size());
    QString text = kTopUsage;
    text += wrapped(QStringLiteral(
        "El registrador de datos de la estación meteorológica desde una terminal: descargas, configuración y "
        "lecturas en vivo por la línea serie, y archivos base convertidos en CSV sin registrador."));
    text += QStringLiteral("\nÓrdenes:\n");
    for (const CommandSpec &spec : commands)
        text += overviewLine(QStringLiteral("  %1  ").arg(spec.name.leftJustified(width)), spec.summary);
    text += QStringLiteral("\nOpciones:\n"
                           "  -h, --help     Muestra esta ayuda.\n"
                           "  -v, --version  Muestra la versión.\n"
                           "\nEjecute 'telelog-cli ORDEN --help' para ver las opciones de una orden.\n");
    text +=
        wrapped(QStringLiteral("Estado de salida: 0 hecho, 2 uso incorrecto, 3 ningún registrador respondió, "
                               "4 el intercambio falló después de que el registrador respondiera, 5 no se "
                               "pudo leer o escribir un archivo, 6 falló el archivo histórico, 7 falló el "
                               "módulo de dibujo, 8 el servicio web no pudo escuchar en su dirección, 130 y "
                               "143 detenido por SIGINT y SIGTERM."));
    return text;
}

// QCommandLineParser's own text from its option list on; its usage line names the host program, not the
// subcommand.
QString commandHelp(const CommandSpec &spec, const QCommandLineParser &parser)
{
    const QString generated = parser.helpText();
    // The heading is looked up through the translation QCommandLineParser itself uses, so it is
    // also found when Qt's texts are translated. If it is not found, the help ends without an
    // option list.
    const qsizetype options =
        generated.indexOf(QCoreApplication::translate("QCommandLineParser", "Options:"));
    QString text = commandUsage(spec) + wrapped(spec.summary + u'.');
    if (!spec.details.isEmpty())
        text += wrapped(spec.details);
    return text + u'\n' + (options >= 0 ? generated.mid(options) : QString());
}

// The order of the checks matters: parse errors first, then --help, then the arguments, so asking
// for help works without the required arguments.
ExitStatus runCommand(const CommandSpec &spec, const QStringList &arguments, CliEnvironment &env)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Muestra la ayuda de esta orden."));
    parser.addOption(help);
    if (spec.declare)
        spec.declare(parser);
    for (const CommandSpec::Argument &argument : spec.arguments)
        parser.addPositionalArgument(argument.name, argument.description);

    // Created before parsing so that a parse error can already be reported under the command's
    // name.
    Invocation run(spec, parser, env);
    // parse() leaves the reporting to this function, whereas process() would print its own message
    // and end the program.
    if (!parser.parse(arguments))
        return run.usageError(parser.errorText());
    if (parser.isSet(help)) {
        run.print(commandHelp(spec, parser));
        return ExitStatus::Done;
    }
    if (const std::optional<QString> bad = badPortOption(parser))
        return run.usageError(*bad);
    const QStringList positional = parser.positionalArguments();
    const qsizetype required = std::count_if(spec.arguments.cbegin(), spec.arguments.cend(),
                                             [](const auto &a) { return !a.optional; });
    // The index names the first argument not given, which holds as long as the required arguments
    // stand before the optional ones. With two required and one given, it is the second that is
    // named.
    if (positional.size() < required)
        return run.usageError(
            QStringLiteral("falta el argumento %1").arg(spec.arguments.at(positional.size()).name));
    if (positional.size() > spec.arguments.size())
        return run.usageError(
            QStringLiteral("argumento inesperado «%1»").arg(positional.at(spec.arguments.size())));
    return spec.run(run);
}

} // namespace

// Hands the status back so that a caller can report and leave in one statement, as in "return
// run.fail(...)".
ExitStatus Invocation::fail(ExitStatus status, const QString &text)
{
    // Logger and host texts inside it must not break the one line.
    write(env.err, QStringLiteral("%1: %2: %3\n").arg(kProgram, spec.name, printable(text)));
    return status;
}

// Writes the message first and the command's usage line after it.
ExitStatus Invocation::usageError(const QString &text)
{
    fail(ExitStatus::BadUsage, text);
    write(env.err, commandUsage(spec));
    return ExitStatus::BadUsage;
}

// Writes the same kind of line as fail() but has no status: the command goes on.
void Invocation::warn(const QString &text)
{
    write(env.err, QStringLiteral("%1: %2: %3\n").arg(kProgram, spec.name, printable(text)));
}

// Writes the text as it comes, without a line end or printable(), so a caller cleans foreign text
// itself, as status() does for its table.
void Invocation::print(const QString &text)
{
    write(env.out, text);
}

// The help lists the commands in this order, and a command can be called only if it has an entry
// here.
QList<CommandSpec> commandTable()
{
    return {portsCommand(), probeCommand(), configCommand(),  downloadCommand(), exportCommand(),
            plotCommand(),  liveCommand(),  archiveCommand(), serveCommand()};
}

int runCli(const QStringList &arguments, CliEnvironment &env)
{
    const QList<CommandSpec> commands = commandTable();

    // Options before the command are the program's own; everything from the command on is the command's.
    QCommandLineParser top;
    // Parsing stops at the first positional argument: "-h download" shows the program's help,
    // while "download -h" leaves -h for the command.
    top.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    top.addOption(help);
    top.addOption(version);

    // No command is known yet at this point, so Invocation::usageError(), which names one, cannot
    // serve.
    auto usageError = [&env](const QString &text) {
        write(env.err, QStringLiteral("%1: %2\n").arg(kProgram, text) + kTopUsage);
        return int(ExitStatus::BadUsage);
    };
    if (!top.parse(arguments))
        return usageError(top.errorText());
    // Help comes before version, so with both given only the help is shown.
    if (top.isSet(help)) {
        write(env.out, topHelp(commands));
        return int(ExitStatus::Done);
    }
    if (top.isSet(version)) {
        write(env.out, QStringLiteral("%1 %2\n").arg(kProgram, QStringLiteral(TELELOG_VERSION)));
        return int(ExitStatus::Done);
    }
    const QStringList rest = top.positionalArguments();
    if (rest.isEmpty())
        return usageError(QStringLiteral("falta la orden"));
    for (const CommandSpec &spec : commands) {
        // QCommandLineParser takes the first entry for the program's name and skips it, so one is
        // put in front; without it the command's first argument would be lost.
        if (spec.name == rest.first())
            return int(runCommand(spec, QStringList{kProgram + u' ' + spec.name} + rest.mid(1), env));
    }
    return usageError(QStringLiteral("orden desconocida «%1»").arg(rest.first()));
}
