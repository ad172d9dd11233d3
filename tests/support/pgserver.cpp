#include "pgserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kUser[] = "telelog";
const char kPassword[] = "archivo-de-prueba";

bool chownTree(const QString &path, uid_t uid, gid_t gid)
{
    if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0)
        return false;
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink())
        return true;
    const QDir dir(path);
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!chownTree(dir.filePath(name), uid, gid))
            return false;
    }
    return true;
}

} // namespace

PgServer::PgServer()
{
    m_asPostgres = ::geteuid() == 0;
    // Each server its own port number, so that two clusters never share a lock file name.
    m_port = 20000 + int(::getpid() % 20000);
}

PgServer::~PgServer()
{
    stop();
}

QString PgServer::binDir()
{
    const QString fromEnv = qEnvironmentVariable("TELELOG_PG_BINDIR");
    return fromEnv.isEmpty() ? QStringLiteral("/usr/lib/postgresql/15/bin") : fromEnv;
}

bool PgServer::available(QString *why)
{
    for (const char *program : {"initdb", "pg_ctl", "postgres"}) {
        if (!QFileInfo(QDir(binDir()).filePath(QLatin1String(program))).isExecutable()) {
            *why = QStringLiteral("PostgreSQL server binaries not found in %1 (Debian package postgresql)")
                       .arg(binDir());
            return false;
        }
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *why = QStringLiteral("Qt's PostgreSQL driver is missing (Debian package libqt6sql6-psql)");
        return false;
    }
    if (::geteuid() == 0 && !::getpwnam("postgres")) {
        *why = QStringLiteral("running as root and there is no postgres user to run the server");
        return false;
    }
    return true;
}

bool PgServer::run(const QString &program, const QStringList &arguments, QString *error, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString path = QDir(binDir()).filePath(program);
    if (m_asPostgres)
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), path} +
                    arguments);
    else
        p.start(path, arguments);
    if (!p.waitForStarted(10000) || !p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        if (error)
            *error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

bool PgServer::start(QString *error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString pwfile = m_dir.filePath(QStringLiteral("pwfile"));
    QFile pw(pwfile);
    if (!pw.open(QIODevice::WriteOnly) || pw.write(kPassword) < 0) {
        *error = QStringLiteral("cannot write ") + pwfile;
        return false;
    }
    pw.close();
    if (m_asPostgres) {
        const passwd *owner = ::getpwnam("postgres");
        if (!owner || !chownTree(m_dir.path(), owner->pw_uid, owner->pw_gid)) {
            *error = QStringLiteral("cannot hand the temporary folder to the postgres user");
            return false;
        }
    }
    if (!run(QStringLiteral("initdb"),
             {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-U"),
              QLatin1String(kUser), QStringLiteral("--pwfile=") + pwfile,
              QStringLiteral("--auth=scram-sha-256"), QStringLiteral("--encoding=UTF8"),
              QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
             error))
        return false;
    QFile::remove(pwfile);
    qputenv("PGPASSWORD", kPassword);
    return restart(error);
}

bool PgServer::restart(QString *error)
{
    // No TCP listener at all: the socket in the temporary folder is the only way in.
    const QString options = QStringLiteral("-c listen_addresses='' -c unix_socket_directories='%1' -p %2 "
                                           "-c fsync=off -c max_connections=60")
                                .arg(m_dir.path(), QString::number(m_port));
    if (!run(QStringLiteral("pg_ctl"),
             {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-l"),
              m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-o"), options,
              QStringLiteral("-w"), QStringLiteral("start")},
             error))
        return false;
    m_running = true;
    return true;
}

bool PgServer::stop(QString *error)
{
    if (!m_running)
        return true;
    const bool ok = run(QStringLiteral("pg_ctl"),
                        {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                         QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
                        error);
    m_running = !ok;
    return ok;
}

bool PgServer::createDatabase(const QString &name, QString *error)
{
    bool ok = false;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pgserver-admin"));
        db.setHostName(m_dir.path());
        db.setPort(m_port);
        db.setUserName(QLatin1String(kUser));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (db.open()) {
            QSqlQuery q(db);
            // Test-chosen names only (letters, digits and "_"), quoted as an identifier all the same.
            ok = q.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
            if (!ok)
                *error = q.lastError().text();
        } else {
            *error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pgserver-admin"));
    return ok;
}

QString PgServer::url(const QString &database) const
{
    // One arg() call: the "%2F" of the encoded folder must not be read as a placeholder.
    return QStringLiteral("postgresql://%1@%2:%3/%4")
        .arg(QLatin1String(kUser), QString::fromLatin1(QUrl::toPercentEncoding(m_dir.path())),
             QString::number(m_port), database);
}
