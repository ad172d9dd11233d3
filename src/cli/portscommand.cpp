// SPDX-License-Identifier: GPL-3.0-or-later
#include "subcommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kJson = QStringLiteral("json");

// A text the host does not give is "-" in a line and null in JSON, so that columns and keys stay in place.
QString field(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QJsonValue jsonField(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

ExitStatus run(Invocation &run)
{
    const QList<SerialPortEntry> entries = run.env.portList->available();
    if (run.args.isSet(kJson)) {
        QJsonArray array;
        for (const SerialPortEntry &entry : entries) {
            array.append(QJsonObject{{QStringLiteral("path"), entry.path},
                                     {QStringLiteral("by_id"), jsonField(entry.byIdPath)},
                                     {QStringLiteral("description"), jsonField(entry.description)},
                                     {QStringLiteral("manufacturer"), jsonField(entry.manufacturer)},
                                     {QStringLiteral("serial_number"), jsonField(entry.serialNumber)}});
        }
        run.print(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)) + u'\n');
        return ExitStatus::Done;
    }
    for (const SerialPortEntry &entry : entries) {
        run.print(QStringList{entry.path, field(entry.byIdPath), field(entry.description),
                              field(entry.manufacturer), field(entry.serialNumber)}
                      .join(u'\t') +
                  u'\n');
    }
    return ExitStatus::Done;
}

} // namespace

CommandSpec portsCommand()
{
    CommandSpec spec;
    spec.name = QStringLiteral("ports");
    spec.summary = QStringLiteral("List the host's serial devices with their stable names");
    spec.synopsis = QStringLiteral("[--json]");
    spec.details =
        QStringLiteral("One device per line, in the order the window probes them: the path, the stable "
                       "by-id path, the description, the maker and the serial number, separated by "
                       "tabs, \"-\" for a field the host does not give.");
    spec.declare = [](QCommandLineParser &parser) {
        parser.addOption(QCommandLineOption(kJson, QStringLiteral("One JSON array of objects with the keys "
                                                                  "path, by_id, description, manufacturer "
                                                                  "and serial_number.")));
    };
    spec.run = run;
    return spec;
}
