// SPDX-License-Identifier: GPL-3.0-or-later
#include "subcommands.h"

#include "archive/archiving.h"
#include "platform/webserver.h"
#include "printable.h"
#include "webservice.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

#include <optional>

namespace {

// The option names are shared by serveCommand(), which declares them to the parser, and run(),
// which reads them back; the two must use the same constant, or an option given by the user would
// not be found.
const QString kListen = QStringLiteral("listen");
const QString kIdleTimeout = QStringLiteral("idle-timeout");
// Used when --listen is absent. The help texts in serveCommand() spell this address out by hand,
// so a change here has to be made there too.
const QString kDefaultListen = QStringLiteral("127.0.0.1:8080");

// The limits the service's statements run under: a request waits for the archive seconds, never minutes.
constexpr ArchiveLimits kServeLimits{5, 10000, 5000};
// Paths in the log are cut here, so that a client cannot write lines of any length into the journal.
constexpr qsizetype kLoggedPath = 200;

// A parsed --listen value. Port 0 is a valid value here, not a sign of a missing port: a failed
// parse is told by the empty optional of listenAddress().
struct ListenAddress
{
    QHostAddress host;
    quint16 port = 0;
};

// HOST:PORT, the host an IPv4 address or an IPv6 one in brackets ("[::1]:8080"); port 0 takes any free one.
std::optional<ListenAddress> listenAddress(const QString &text)
{
    // Group 1 is a bracketed host, group 2 a bare one, group 3 the port. Digits and dots alone are
    // allowed without brackets, so a bare "::1:8080" does not match and there is no doubt where
    // the host ends.
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([0-9.]+)):([0-9]{1,5})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The brackets, not the address, decide which family is expected; the check after setAddress()
    // holds the host to it.
    const bool v6 = !m.captured(1).isEmpty();
    QHostAddress host;
    if (!host.setAddress(v6 ? m.captured(1) : m.captured(2)))
        return std::nullopt;
    if (v6 != (host.protocol() == QAbstractSocket::IPv6Protocol))
        return std::nullopt;
    // Five digits at most reach toInt(), so it cannot overflow; "99999" passes the pattern and
    // falls to the range check, which keeps the cast to quint16 from wrapping.
    const int port = m.captured(3).toInt();
    if (port > 65535)
        return std::nullopt;
    return ListenAddress{host, quint16(port)};
}

QString urlOf(const QHostAddress &host, quint16 port)
{
    const QString h =
        host.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + host.toString() + u']' : host.toString();
    return QStringLiteral("http://%1:%2/").arg(h).arg(port);
}

// Checks everything that can be refused before opening the socket, in order: the two options
// (usage errors), the archive's address, then the archive itself. After that it serves until a
// stop request ends the event loop, and that is its one way to ExitStatus::Done.
ExitStatus run(Invocation &run)
{
    const QString listenText = run.args.isSet(kListen) ? run.args.value(kListen) : kDefaultListen;
    const std::optional<ListenAddress> address = listenAddress(listenText);
    if (!address)
        return run.usageError(
            QStringLiteral("--listen requiere DIRECCIÓN:PUERTO, como 127.0.0.1:8080 o [::1]:8080, no «%1»")
                .arg(listenText));
    // Keeps its own default idle time unless --idle-timeout is given.
    WebServerLimits limits;
    if (run.args.isSet(kIdleTimeout)) {
        bool ok = false;
        const int seconds = run.args.value(kIdleTimeout).toInt(&ok);
        if (!ok || seconds < 1 || seconds > 3600)
            return run.usageError(QStringLiteral("--idle-timeout requiere de 1 a 3600 segundos"));
        // Milliseconds: the 3600 accepted at most give 3600000, well inside an int.
        limits.idleTimeoutMs = seconds * 1000;
    }
    QString error;
    const std::optional<ArchiveTarget> target = parseArchiveUrl(run.env.archive.url, &error);
    if (!target)
        return run.fail(ExitStatus::ArchiveFailed, error);
    {
        // Refused at once when it is missing, of another program or of a schema this reader may not bring
        // forward, rather than on every request.
        const ArchiveResult<std::unique_ptr<Archive>> check =
            Archive::open(*target, Archive::Access::ReadUnchanged, {}, kServeLimits);
        // The opened archive belongs to this block alone and is closed at its end, before the
        // server exists; the services open the archive from the address, not from this check.
        if (!check)
            return run.fail(ExitStatus::ArchiveFailed, check.error().text());
    }

    // A plain copy for the lambdas and the messages below, so that they need not go through the
    // optional.
    const ArchiveTarget archive = *target;
    // A thread per core, up to eight: each holds a connection to the archive.
    limits.workers = std::clamp(QThread::idealThreadCount(), 2, 8);
    // One cache for all the services: the factory below hands each WebService the same shared
    // pointer, so the cache lives as long as the last of its holders.
    const auto cache = std::make_shared<WebAnswerCache>();
    // The factory captures by value, so each call can build a service without touching run()'s
    // locals.
    WebServer server([archive, cache] { return std::make_unique<WebService>(archive, kServeLimits, cache); },
                     limits);
    QIODevice *err = run.env.err;
    // With the server as context, Qt runs the lambda on the thread the server lives in, this one,
    // even when the signal is emitted from another; those lines are then written while the loop
    // below runs.
    QObject::connect(
        &server, &WebServer::answered, &server,
        [err](const QByteArray &method, const QByteArray &path, int status, qint64 ms, const QString &note) {
            if (!err)
                return;
            // Built piece by piece: a path may hold "%1", which arg() would read as its own.
            QString line = QString::fromLatin1(method) + u' ' +
                           printable(QString::fromUtf8(path.left(kLoggedPath))) + u' ' +
                           QString::number(status) + u' ' + QString::number(ms) + QStringLiteral(" ms");
            if (!note.isEmpty())
                line += QStringLiteral(": ") + printable(note);
            // The path was cut in bytes before decoding, so a character split at byte 200 shows as
            // a replacement character rather than spoiling the line.
            err->write((line + u'\n').toUtf8());
        });
    if (!server.listenOn(address->host, address->port, &error))
        return run.fail(ExitStatus::ListenFailed,
                        QStringLiteral("no se puede escuchar en %1: %2").arg(listenText, error));
    run.warn(QStringLiteral("%1 sirve %2").arg(urlOf(address->host, server.port()), archive.display()));

    QEventLoop loop;
    if (run.env.stop)
        QObject::connect(run.env.stop, &StopRequests::requested, &loop, &QEventLoop::quit);
    loop.exec();
    return ExitStatus::Done;
}

} // namespace

// Describes the command for the dispatcher: texts, options and the function to run. Limits quoted
// in the details, such as the default address, are plain text and do not follow the constants.
CommandSpec serveCommand()
{
    CommandSpec spec;
    spec.name = QStringLiteral("serve");
    spec.summary = QStringLiteral("El archivo histórico en un navegador: páginas y API JSON");
    spec.synopsis = QStringLiteral("[--listen DIRECCIÓN:PUERTO] [--idle-timeout SEGUNDOS]");
    spec.details = QStringLiteral(
        "Sirve por HTTP el archivo histórico que nombra el ajuste archive/url de "
        "~/.config/TeleLog/telelog.ini, "
        "o TELELOG_ARCHIVE, sin escribir nunca en él: un archivo de un esquema anterior se rechaza hasta que "
        "'telelog-cli archive stats' lo ponga al día (estado 6). Escucha en 127.0.0.1:8080 salvo que "
        "--listen "
        "diga otra dirección (0.0.0.0:8080, [::1]:8080; el puerto 0 toma uno libre). Para TLS y el acceso "
        "desde "
        "otros equipos, póngalo detrás del proxy inverso del servicio (véase el README).\n"
        "Páginas: / (las estaciones) y /estacion/SERIE (sus gráficos). API: /api/stations, "
        "/api/stations/SERIE/records?from=&to=&points=N (points de 10 a 10000: como mucho unas 2·N filas, "
        "mínimo y máximo de cada tramo), /api/stations/SERIE/daily?from=AAAA-MM-DD&to=AAAA-MM-DD, "
        "/api/stations/SERIE/monthly?from=AAAA-MM&to=AAAA-MM, y las descargas records.csv, daily.csv y "
        "monthly.csv. Sin from ni to, records da los siete días que terminan en el último registro y daily y "
        "monthly toda la historia; un periodo es de 20 años como mucho.\n"
        "Cada petición escribe una línea en la salida de errores: método, ruta, estado y milisegundos. "
        "SIGINT o "
        "SIGTERM lo detienen (estado 0); si no puede escuchar en la dirección, estado 8.");
    spec.declare = [](QCommandLineParser &parser) {
        parser.addOption(QCommandLineOption(
            kListen, QStringLiteral("La dirección y el puerto en que escucha (127.0.0.1:8080)."),
            QStringLiteral("DIRECCIÓN:PUERTO")));
        parser.addOption(QCommandLineOption(
            kIdleTimeout, QStringLiteral("Cierra la conexión que pasa este tiempo sin actividad (15)."),
            QStringLiteral("SEGUNDOS")));
    };
    spec.run = run;
    return spec;
}
