// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A throw-away PostgreSQL server from Debian's postgresql package for the archive's tests and benchmarks:
// its cluster in a temporary folder, listening only on a Unix socket in that folder, stopped at the end.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include <sys/types.h>

class PgServer
{
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // The folder of initdb, pg_isready and postgres (TELELOG_PG_BINDIR, or Debian's PostgreSQL 15).
    static QString binDir();
    // False with *why when the server binaries or Qt's PostgreSQL driver are missing.
    static bool available(QString *why);

    // initdb (password authentication only) and start. The password reaches this process and its children
    // through PGPASSWORD, as it would on a station PC.
    bool start(QString *error);
    bool stop(QString *error = nullptr);
    // The immediate shutdown (SIGQUIT): the sessions are ended at once, each told so with a notice.
    bool stopImmediately(QString *error = nullptr);
    bool restart(QString *error);
    // Every process of the cluster stopped (SIGSTOP) and continued (SIGCONT): a server that still holds its
    // connections but answers nothing, as a host that hangs.
    bool freeze();
    void thaw();
    bool running() const { return m_server != nullptr; }

    // A new, empty database.
    bool createDatabase(const QString &name, QString *error);
    // postgresql://telelog@<socket folder>:<port>/<database>, without the password.
    QString url(const QString &database) const;
    QString socketDir() const { return m_dir.path(); }
    int port() const { return m_port; }

private:
    // The postmaster and its children (the sessions, the background processes).
    QList<qint64> clusterProcesses() const;
    // A server program run as the cluster's owner (postgres when this process is root, which it refuses).
    void prepare(QProcess &p) const;
    bool run(const QString &program, const QStringList &arguments, QString *error, int timeoutMs = 120000);

    QTemporaryDir m_dir;
    // The server is this process's child and gets SIGQUIT should this process die first, so that a crashed
    // or killed test leaves no server behind.
    std::unique_ptr<QProcess> m_server;
    int m_port = 5432;
    bool m_asPostgres = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};
