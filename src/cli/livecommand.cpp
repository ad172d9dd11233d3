// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/codepage.h"
#include "loggercommand.h"
#include "printable.h"
#include "subcommands.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

const QString kCount = QStringLiteral("count");
const QString kJson = QStringLiteral("json");
const QString kEvery = QStringLiteral("every");

// Longer than this between two frames shown, a live view is no longer live.
constexpr double kLongestEvery = 86400;

// The PC's time when a frame came, in ISO 8601 with its offset from UTC, so that a log or a script can tell
// when each reading was taken.
QString pcTime(const Clock &clock)
{
    QDateTime at(clock.today(), clock.timeOfDay());
    at.setOffsetFromUtc(at.offsetFromUtc());
    return at.toString(Qt::ISODateWithMs);
}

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
    if (const std::optional<ExitStatus> refused = refuseEmptyPort(run))
        return *refused;
    int count = 0;
    if (run.args.isSet(kCount)) {
        bool ok = false;
        count = run.args.value(kCount).toInt(&ok);
        if (!ok || count < 1)
            return run.usageError(QStringLiteral("--count requiere un número de tramas desde 1, no «%1»")
                                      .arg(run.args.value(kCount)));
    }
    // A person reads a frame a second at most; a pipe gets every frame, for a program to thin out itself.
    double every = run.env.outIsTerminal ? 1.0 : 0.0;
    if (run.args.isSet(kEvery)) {
        bool ok = false;
        every = run.args.value(kEvery).toDouble(&ok);
        if (!ok || !std::isfinite(every) || every < 0 || every > kLongestEvery)
            return run.usageError(
                QStringLiteral("--every requiere los segundos entre dos tramas mostradas, de 0 a %1, no «%2»")
                    .arg(kLongestEvery)
                    .arg(run.args.value(kEvery)));
    }
    const qint64 everyMs = qint64(std::llround(every * 1000));
    const bool json = run.args.isSet(kJson);
    SessionClient session(run.env, givenPort(run));
    std::optional<SessionFailure> failure = session.connect();
    if (!failure) {
        qint64 nextMs = -1;
        int shown = 0;
        // Every frame shown: the count is the session's, and the last frame asks for no other.
        failure = session.live(everyMs == 0 ? count : 0, [&](const QByteArray &frame) {
            // The newest frame once per interval: those that come sooner are dropped.
            const qint64 now = run.env.clock->monotonicMs();
            if (everyMs > 0 && nextMs >= 0 && now < nextMs)
                return true;
            nextMs = nextMs < 0 || nextMs + everyMs <= now ? now + everyMs : nextMs + everyMs;
            const QString at = pcTime(*run.env.clock);
            if (json) {
                QJsonObject object = readings(frame);
                object.insert(QStringLiteral("pc_time"), at);
                run.env.out->write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
            } else {
                QStringList lines = cp1252ToString(frame).split(QStringLiteral("\r\n"));
                for (QString &line : lines)
                    line = printable(line);
                run.print(QStringLiteral("Hora PC= %1\n").arg(at) + lines.join(u'\n') + u'\n');
            }
            ++shown;
            return count == 0 || shown < count;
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
    spec.synopsis = QStringLiteral("[--port RUTA] [--count N] [--every SEGUNDOS] [--json]");
    spec.details = QStringLiteral(
        "Cada trama como una línea \"Hora PC=\" con la hora del PC al llegar (ISO 8601), las "
        "ocho líneas de la ventana (humedad, temperatura, dirección y velocidad del viento, "
        "radiación, presión, lluvia, evaporación) y una línea vacía, o un objeto JSON por línea. "
        "En una terminal se muestra la trama más reciente una vez por segundo; hacia una tubería o "
        "un archivo, todas. SIGINT y SIGTERM terminan la orden con el puerto cerrado.");
    spec.declare = [](QCommandLineParser &parser) {
        declarePortOption(parser);
        parser.addOption(QCommandLineOption(kCount, QStringLiteral("Termina tras mostrar N tramas."),
                                            QStringLiteral("N")));
        parser.addOption(QCommandLineOption(
            kEvery,
            QStringLiteral(
                "Muestra la trama más reciente una vez cada SEGUNDOS (admite decimales); 0 muestra "
                "todas. Sin ella, 1 en una terminal y 0 en otro caso."),
            QStringLiteral("SEGUNDOS")));
        parser.addOption(QCommandLineOption(
            kJson, QStringLiteral(
                       "Un objeto JSON por trama con las claves humidity, temperature, wind_direction, "
                       "wind_speed, radiation, pressure, rainfall y evaporation, como números, y pc_time, "
                       "la hora del PC al llegar la trama (ISO 8601).")));
    };
    spec.run = run;
    return spec;
}
