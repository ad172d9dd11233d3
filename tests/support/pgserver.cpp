// SPDX-License-Identifier: GPL-3.0-or-later
#include "pgserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <QElapsedTimer>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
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
    if (const passwd *owner = m_asPostgres ? ::getpwnam("postgres") : nullptr) {
        m_uid = owner->pw_uid;
        m_gid = owner->pw_gid;
    }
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
    for (const char *program : {"initdb", "pg_isready", "postgres"}) {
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

void PgServer::prepare(QProcess &p) const
{
    const bool drop = m_asPostgres;
    const uid_t uid = m_uid;
    const gid_t gid = m_gid;
    p.setChildProcessModifier([drop, uid, gid] {
        if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(126);
        // Set after the change of user, which clears it.
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
    });
}

bool PgServer::run(const QString &program, const QStringList &arguments, QString *error, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    prepare(p);
    p.start(QDir(binDir()).filePath(program), arguments);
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
        if (m_uid == 0 || !chownTree(m_dir.path(), m_uid, m_gid)) {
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
    if (m_server)
        return true;
    auto server = std::make_unique<QProcess>();
    const QString log = m_dir.filePath(QStringLiteral("server.log"));
    server->setStandardOutputFile(log, QIODevice::Append);
    server->setStandardErrorFile(log, QIODevice::Append);
    prepare(*server);
    // No TCP listener at all: the socket in the temporary folder is the only way in.
    server->start(QDir(binDir()).filePath(QStringLiteral("postgres")),
                  {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-p"),
                   QString::number(m_port), QStringLiteral("-c"), QStringLiteral("listen_addresses="),
                   QStringLiteral("-c"), QStringLiteral("unix_socket_directories=") + m_dir.path(),
                   QStringLiteral("-c"), QStringLiteral("fsync=off"), QStringLiteral("-c"),
                   QStringLiteral("max_connections=60")});
    if (!server->waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("postgres did not start");
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (!run(QStringLiteral("pg_isready"),
                {QStringLiteral("-q"), QStringLiteral("-h"), m_dir.path(), QStringLiteral("-p"),
                 QString::number(m_port)},
                nullptr)) {
        if (server->state() == QProcess::NotRunning || waited.elapsed() > 60000) {
            QFile f(log);
            if (error)
                *error = QStringLiteral("postgres is not ready: ") +
                         (f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString());
            server->kill();
            server->waitForFinished(5000);
            return false;
        }
        QThread::msleep(50);
    }
    m_server = std::move(server);
    return true;
}

bool PgServer::stop(QString *error)
{
    if (!m_server)
        return true;
    thaw();
    // SIGINT: the fast shutdown, which ends the open sessions and rolls back their transactions.
    ::kill(pid_t(m_server->processId()), SIGINT);
    const bool ok = m_server->waitForFinished(60000);
    if (!ok) {
        if (error)
            *error = QStringLiteral("postgres did not stop");
        m_server->kill();
        m_server->waitForFinished(5000);
    }
    m_server.reset();
    return ok;
}

bool PgServer::stopImmediately(QString *error)
{
    if (!m_server)
        return true;
    thaw();
    ::kill(pid_t(m_server->processId()), SIGQUIT);
    const bool ok = m_server->waitForFinished(60000);
    if (!ok) {
        if (error)
            *error = QStringLiteral("postgres did not stop");
        m_server->kill();
        m_server->waitForFinished(5000);
    }
    m_server.reset();
    return ok;
}

QList<qint64> PgServer::clusterProcesses() const
{
    QList<qint64> pids;
    if (!m_server)
        return pids;
    const qint64 postmaster = m_server->processId();
    pids << postmaster;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks, the last ")" ends it.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest.at(1).toLongLong() == postmaster)
            pids << pid;
    }
    return pids;
}

bool PgServer::freeze()
{
    const QList<qint64> pids = clusterProcesses();
    for (qint64 pid : pids)
        ::kill(pid_t(pid), SIGSTOP);
    return pids.size() > 1;
}

void PgServer::thaw()
{
    for (qint64 pid : clusterProcesses())
        ::kill(pid_t(pid), SIGCONT);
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
