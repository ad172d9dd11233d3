// SPDX-License-Identifier: GPL-3.0-or-later
#include "printable.h"
#include "subcommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kJson = QStringLiteral("json");

// A text the host does not give is "-" in a line and null in JSON, so that columns and keys stay in place.
QString field(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("-") : printable(text);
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
        run.print(QStringList{printable(entry.path), field(entry.byIdPath), field(entry.description),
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
    spec.summary = QStringLiteral("Lista los dispositivos serie del sistema con sus nombres estables");
    spec.synopsis = QStringLiteral("[--json]");
    spec.details =
        QStringLiteral("Un dispositivo por línea, en el orden en que los sondea la ventana: la ruta, la ruta "
                       "estable by-id, la descripción, el fabricante y el número de serie, separados por "
                       "tabuladores, \"-\" para un campo que el sistema no da.");
    spec.declare = [](QCommandLineParser &parser) {
        parser.addOption(
            QCommandLineOption(kJson, QStringLiteral("Una lista JSON (array) de objetos con las claves path, "
                                                     "by_id, description, manufacturer y serial_number.")));
    };
    spec.run = run;
    return spec;
}
