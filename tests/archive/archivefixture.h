// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the archive's tests share: a fresh archive on SQLite or on a real PostgreSQL server of the test's own,
// a connection of the test's own beside the archive's, and records made to order.

#include "archive/archive.h"
#include "pgserver.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class ArchiveBackends
{
public:
    // In initTestCase: the temporary folder, and the server when Debian's postgresql is there.
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        // A run in another time zone is worth only as much as the zone data behind it (Debian's tzdata).
        const QByteArray zone = qgetenv("TZ");
        if (!zone.isEmpty() && zone != "UTC" &&
            QDateTime(QDate(2016, 7, 1), QTime(12, 0), Qt::LocalTime).offsetFromUtc() == 0) {
            qWarning("TZ=%s has no effect: the time zone data is missing", zone.constData());
            return false;
        }
        if (!PgServer::available(&m_pgSkip))
            return true;
        m_pg = std::make_unique<PgServer>();
        QString error;
        if (!m_pg->start(&error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        return true;
    }
    void stop() { m_pg.reset(); }

    // The data column of a test run on both databases.
    static void rows()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    // A new, empty archive's url; empty when the backend is not there (the test then skips).
    QString freshUrl(const QString &backend)
    {
        const QString name = QStringLiteral("archivo_%1").arg(++m_databases);
        if (backend == QLatin1String("sqlite"))
            return m_dir.filePath(name + QStringLiteral("/archive.sqlite"));
        if (!m_pg)
            return {};
        QString error;
        if (!m_pg->createDatabase(name, &error)) {
            qWarning("%s", qPrintable(error));
            return {};
        }
        return m_pg->url(name);
    }

    PgServer *pg() const { return m_pg.get(); }
    const QString &pgSkip() const { return m_pgSkip; }
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PgServer> m_pg;
    QString m_pgSkip;
    int m_databases = 0;
};

// A fresh archive of the row's backend in `url`; skips the test when the backend is not there.
#define FRESH_URL(backends, url)                                                                             \
    QFETCH(QString, backend);                                                                                \
    const QString url = (backends).freshUrl(backend);                                                        \
    if (url.isEmpty()) {                                                                                     \
        QVERIFY2(!(backends).pg(), "the test server could not create a database");                           \
        QSKIP(qPrintable((backends).pgSkip()));                                                              \
    }

inline std::unique_ptr<Archive> openArchive(const QString &url,
                                            Archive::Access access = Archive::Access::Create,
                                            std::shared_ptr<ArchiveStop> stop = {},
                                            const ArchiveLimits &limits = {})
{
    QString error;
    const std::optional<ArchiveTarget> t = parseArchiveUrl(url, &error);
    if (!t) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    ArchiveResult<std::unique_ptr<Archive>> a = Archive::open(*t, access, std::move(stop), limits);
    if (!a) {
        qWarning("%s", qPrintable(a.error().text()));
        return nullptr;
    }
    return std::move(*a);
}

// A connection of the test's own, beside the archive's, to look at the tables as an analyst would.
inline QSqlDatabase rawConnection(const QString &url)
{
    QString error;
    const ArchiveTarget t = *parseArchiveUrl(url, &error);
    const QString name = QStringLiteral("raw-") + url;
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    QSqlDatabase db;
    if (t.kind == ArchiveTarget::Kind::Sqlite) {
        QDir().mkpath(QFileInfo(t.sqlitePath).absolutePath());
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(t.sqlitePath);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(t.host);
        db.setPort(t.port);
        db.setUserName(t.user);
        db.setDatabaseName(t.database);
    }
    db.open();
    return db;
}

inline void closeRawConnection(const QString &url)
{
    const QString name = QStringLiteral("raw-") + url;
    if (!QSqlDatabase::contains(name))
        return;
    QSqlDatabase::database(name).close();
    QSqlDatabase::removeDatabase(name);
}

// The first column of the first row; -1 (and a warning) when the query fails.
inline QVariant scalar(const QString &url, const QString &sql)
{
    QSqlQuery q(rawConnection(url));
    if (!q.exec(sql) || !q.next()) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return QVariant(-1);
    }
    return q.value(0);
}

inline qint64 count(const QString &url, const QString &sql)
{
    return scalar(url, sql).toLongLong();
}

inline ArchivedDownload downloadOf(const QString &serial, const QByteArray &location = "Estacion Norte")
{
    ArchivedDownload d;
    d.serial = serial;
    d.at = QDateTime(QDate(2016, 9, 7), QTime(10, 15, 30), Qt::OffsetFromUTC, -3 * 3600);
    d.port = QStringLiteral("/dev/ttyUSB0");
    d.csvFile = QStringLiteral("/home/operador/Estacion Norte 7_9_2016.CSV");
    d.rgtFile = QStringLiteral("/home/operador/Estacion Norte 7_9_2016.rgt");
    d.user = "Servicio Meteorologico";
    d.location = location;
    d.latitude = "34 36 12 S";
    d.longitude = "58 22 O";
    d.altitude = "25";
    d.intervalMinutes = 10;
    return d;
}

// A record at a plain reading with the given readings; its raw bytes carry its clock, so that two records of
// other times never share them.
struct Reading
{
    double temp = 20, rh = 50, dir = 180, wind = 10, radiation = 0.5, pressure = 100.5, rain = 0;
    std::optional<double> evaporation;
};

inline DecodedRecord recordAt(const QDateTime &t, const Reading &r = {})
{
    DecodedRecord d;
    d.date = t.date();
    d.secondsOfDay = t.time().msecsSinceStartOfDay() / 1000;
    d.temperatura = float(r.temp);
    d.humedad = float(r.rh);
    d.direccion = float(r.dir);
    d.velocidad = float(r.wind);
    d.radiacion = float(r.radiation);
    d.presion = float(r.pressure);
    d.lluvia = float(r.rain);
    d.evaporation = bool(r.evaporation);
    d.evaporacion = float(r.evaporation.value_or(0));
    const auto bcd = [](int v) { return quint8((v / 10) * 16 + v % 10); };
    d.raw = {bcd(t.time().hour()), bcd(t.time().minute()), bcd(t.time().second()),
             bcd(t.date().day()),  bcd(t.date().month()),  bcd(t.date().year() % 100)};
    return d;
}

inline QDateTime plain(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// The page size and the leaf pages of the records' b-tree in key order of the SQLite file at path (SQLite's
// dbstat table); empty when they cannot be read.
inline QList<qint64> recordLeafPages(const QString &path, qint64 *pageSize)
{
    QList<qint64> pages;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("pages"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) &&
                q.exec(QStringLiteral("PRAGMA page_size")) && q.next())
                *pageSize = q.value(0).toLongLong();
            if (q.exec(QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'records' AND pagetype = 'leaf'"
                                      " ORDER BY path"))) {
                while (q.next())
                    pages << q.value(0).toLongLong();
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pages"));
    return pages;
}

// Zeroes a leaf page of the records in the middle of the file's key order, as a failing disk would: a scan
// of the records reads the pages before it, then fails on it. False when no such page was found.
inline bool zeroMiddleRecordsPage(const QString &path)
{
    qint64 pageSize = 0;
    const QList<qint64> pages = recordLeafPages(path, &pageSize);
    if (pages.size() < 3 || pageSize <= 0)
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek((pages.at(pages.size() / 2) - 1) * pageSize))
        return false;
    return f.write(QByteArray(int(pageSize), '\0')) == pageSize;
}
