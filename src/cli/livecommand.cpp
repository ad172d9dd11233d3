// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/codepage.h"
#include "loggercommand.h"
#include "subcommands.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kCount = QStringLiteral("count");
const QString kJson = QStringLiteral("json");

// The keys of the eight readings, in the order of the frame's lines.
const char *const kKeys[8] = {"humidity",  "temperature", "wind_direction", "wind_speed",
                              "radiation", "pressure",    "rainfall",       "evaporation"};

// The eight numbers of the window's text: each line is a label, "=", the number as shown and maybe a unit.
QJsonObject readings(const QByteArray &text)
{
    QJsonObject object;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < 8 && i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        QByteArray number = line.mid(line.indexOf('=') + 1);
        qsizetype end = 0;
        while (end < number.size() && QByteArrayView(" -.0123456789").contains(number.at(end)))
            ++end;
        object.insert(QString::fromLatin1(kKeys[i]), number.left(end).trimmed().toDouble());
    }
    return object;
}

ExitStatus run(Invocation &run)
{
    int count = 0;
    if (run.args.isSet(kCount)) {
        bool ok = false;
        count = run.args.value(kCount).toInt(&ok);
        if (!ok || count < 1)
            return run.usageError(QStringLiteral("--count requiere un número de tramas desde 1, no «%1»")
                                      .arg(run.args.value(kCount)));
    }
    const bool json = run.args.isSet(kJson);
    SessionClient session(run.env, givenPort(run));
    std::optional<SessionFailure> failure = session.connect();
    if (!failure) {
        failure = session.live(count, [&](const LiveFrame &frame) {
            if (json) {
                run.env.out->write(QJsonDocument(readings(frame.text)).toJson(QJsonDocument::Compact) + '\n');
                return;
            }
            QString text = cp1252ToString(frame.text);
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            run.print(text + u'\n');
        });
    }
    // A signal is the way to end a run without --count.
    if (failure && failure->kind == SessionFailure::Kind::Stopped)
        return ExitStatus::Done;
    return exchangeStatus(run, failure, session);
}

} // namespace

CommandSpec liveCommand()
{
    CommandSpec spec;
    spec.name = QStringLiteral("live");
    spec.summary = QStringLiteral("Muestra las lecturas en vivo, hasta --count tramas o Ctrl+C");
    spec.synopsis = QStringLiteral("[--port RUTA] [--count N] [--json]");
    spec.details =
        QStringLiteral("Cada trama como las ocho líneas de la ventana (humedad, temperatura, dirección y "
                       "velocidad del viento, radiación, presión, lluvia, evaporación) y una línea vacía, o "
                       "un objeto JSON por línea. SIGINT y SIGTERM terminan la orden con el puerto cerrado.");
    spec.declare = [](QCommandLineParser &parser) {
        declarePortOption(parser);
        parser.addOption(
            QCommandLineOption(kCount, QStringLiteral("Termina tras N tramas."), QStringLiteral("N")));
        parser.addOption(QCommandLineOption(
            kJson,
            QStringLiteral("Un objeto JSON por trama con las claves humidity, temperature, wind_direction, "
                           "wind_speed, radiation, pressure, rainfall y evaporation, como números.")));
    };
    spec.run = run;
    return spec;
}
