#pragma once

// A throw-away PostgreSQL server from Debian's postgresql package for the archive's tests and benchmarks:
// its cluster in a temporary folder, listening only on a Unix socket in that folder, stopped at the end.

#include <QString>
#include <QTemporaryDir>

class PgServer
{
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // The folder of initdb, pg_ctl and postgres (TELELOG_PG_BINDIR, or Debian's PostgreSQL 15).
    static QString binDir();
    // False with *why when the server binaries or Qt's PostgreSQL driver are missing.
    static bool available(QString *why);

    // initdb (password authentication only) and start. The password reaches this process and its children
    // through PGPASSWORD, as it would on a station PC.
    bool start(QString *error);
    bool stop(QString *error = nullptr);
    bool restart(QString *error);
    bool running() const { return m_running; }

    // A new, empty database.
    bool createDatabase(const QString &name, QString *error);
    // postgresql://telelog@<socket folder>:<port>/<database>, without the password.
    QString url(const QString &database) const;
    QString socketDir() const { return m_dir.path(); }
    int port() const { return m_port; }

private:
    // Runs a server program as the cluster's owner (postgres when this process is root, which it refuses).
    bool run(const QString &program, const QStringList &arguments, QString *error, int timeoutMs = 120000);

    QTemporaryDir m_dir;
    int m_port = 5432;
    bool m_running = false;
    bool m_asPostgres = false;
};
