// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivesettings.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The window's application name; the command line has its own, so the folder is named here once for both.
const QString kFolder = QStringLiteral("TeleLog");

} // namespace

// Rebuilds a server's text from its decoded parts, and a file target is its path alone. A host
// that is a socket folder is encoded again, so that its slashes do not read as the start of the
// database name: "/var/run" is shown as "%2Fvar%2Frun".
QString ArchiveTarget::display() const
{
    if (kind == Kind::Sqlite)
        return sqlitePath;
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        text += user + QLatin1Char('@');
    text += host.startsWith(QLatin1Char('/')) ? QString::fromLatin1(QUrl::toPercentEncoding(host)) : host;
    // Port 0 stands for a port that was not given, so it is left out rather than shown as ":0".
    if (port != 0)
        text += QLatin1Char(':') + QString::number(port);
    return text + QLatin1Char('/') + database;
}

QString defaultArchivePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(kFolder + QStringLiteral("/archive.sqlite"));
}

QString defaultStationsRoot()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(kFolder + QStringLiteral("/estaciones"));
}

QString defaultSettingsPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(kFolder + QStringLiteral("/telelog.ini"));
}

ArchiveSettings readArchiveSettings(const QString &iniPath, const QString &environmentUrl)
{
    ArchiveSettings s;
    // An empty path reads no file and leaves the struct's defaults: archiving on, url empty.
    if (!iniPath.isEmpty()) {
        const QSettings ini(iniPath, QSettings::IniFormat);
        s.enabled = ini.value(QStringLiteral("archive/enabled"), true).toBool();
        s.url = ini.value(QStringLiteral("archive/url")).toString().trimmed();
    }
    // The environment replaces the url only when it holds more than blanks; enabled still comes
    // from the file.
    if (!environmentUrl.trimmed().isEmpty())
        s.url = environmentUrl.trimmed();
    return s;
}

// Sorts the url by its scheme first: empty, file, then server. Every refusal writes *error before
// it returns nullopt, so error must point to a string; on success it is left untouched.
std::optional<ArchiveTarget> parseArchiveUrl(const QString &url, QString *error)
{
    ArchiveTarget t;
    if (url.isEmpty()) {
        t.sqlitePath = defaultArchivePath();
        return t;
    }
    // The "://" is required, so "C:/datos/a.sqlite" and "sqlite:a.sqlite" do not match and go on
    // as files.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    const QRegularExpressionMatch m = scheme.match(url);
    const QString name = m.hasMatch() ? m.captured(1).toLower() : QString();
    if (name != QLatin1String("postgresql") && name != QLatin1String("postgres")) {
        if (m.hasMatch() && name != QLatin1String("sqlite")) {
            *error =
                QStringLiteral("historico: direccion no reconocida (postgresql://usuario@equipo:puerto/base "
                               "o un archivo SQLite)");
            return std::nullopt;
        }
        QString path = url;
        if (path.startsWith(QLatin1String("sqlite://"), Qt::CaseInsensitive))
            path = path.mid(9);
        else if (path.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive))
            path = path.mid(7);
        if (path.isEmpty()) {
            *error = QStringLiteral("historico: falta el nombre del archivo SQLite");
            return std::nullopt;
        }
        // A folder is not an archive: cleaning the path would drop the "/" that says so.
        if (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))) {
            *error =
                QStringLiteral("historico: %1 nombra una carpeta; el archivo histórico debe ser un archivo")
                    .arg(path);
            return std::nullopt;
        }
        t.sqlitePath = QDir::cleanPath(QDir::fromNativeSeparators(path));
        return t;
    }

    // [user[:password]@][host][:port]/database, each part percent-encoded as libpq reads it.
    static const QRegularExpression server(
        QStringLiteral("^(?:([^@/:]*)(:[^@/]*)?@)?(\\[[^\\]]*\\]|[^:/@]*)(?::([0-9]{1,5}))?/([^/?#]+)$"));
    const QRegularExpressionMatch s = server.match(url.mid(m.capturedLength()));
    if (!s.hasMatch()) {
        *error = QStringLiteral(
            "historico: direccion no valida; se espera postgresql://usuario@equipo:puerto/base");
        return std::nullopt;
    }
    // The group keeps its colon, so an empty password, as in "ana:@pc/clima", is refused too.
    if (!s.captured(2).isEmpty()) {
        // The url itself is not repeated: it holds the secret.
        *error = QStringLiteral(
            "historico: la direccion no debe llevar la contrasena; use ~/.pgpass o PGPASSWORD");
        return std::nullopt;
    }
    t.kind = ArchiveTarget::Kind::Postgres;
    // Decoding comes after the split, so an encoded separator stays inside its part:
    // "%2Fvar%2Frun/clima" gives host "/var/run" and database "clima".
    t.user = QUrl::fromPercentEncoding(s.captured(1).toUtf8());
    t.host = QUrl::fromPercentEncoding(s.captured(3).toUtf8());
    if (t.host.startsWith(QLatin1Char('[')))
        t.host = t.host.mid(1, t.host.size() - 2);
    if (!s.captured(4).isEmpty()) {
        t.port = s.captured(4).toInt();
        // The pattern lets up to five digits through, so 99999 gets this far. A written 0 is
        // refused as well, since in the target it means that no port was given.
        if (t.port < 1 || t.port > 65535) {
            *error = QStringLiteral("historico: puerto no valido: ") + s.captured(4);
            return std::nullopt;
        }
    }
    t.database = QUrl::fromPercentEncoding(s.captured(5).toUtf8());
    return t;
}
