// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive.h"

#include "data/codepage.h"
#include "data/csvexport.h"
#include "data/serialnumber.h"
#include "pgsession.h"
#include "schema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#if defined(Q_OS_UNIX)
#include <sys/statvfs.h>
#endif

namespace {

// Serialises schema migrations of PostgreSQL clients that open a fresh database at the same moment.
constexpr qint64 kMigrationLock = 7311013;

// Far beyond any logger's clock, and well inside a 64-bit integer on both databases.
constexpr qint64 kOpenEnd = qint64(1) << 50;

constexpr int kDaySeconds = 86400;

// The decoder's record of the evaporation range, so that a stored record renders with its column again.
constexpr float kEvaporationSerial = 2080000;
constexpr float kPlainSerial = 0;

// The tables of the program: a database that holds one of them without schema_version is someone else's.
const QStringList kOwnTables = {QStringLiteral("records"), QStringLiteral("downloads"),
                                QStringLiteral("conflicts"), QStringLiteral("stations"),
                                QStringLiteral("collections")};

const QString kReadingColumns = QStringLiteral("temp_c_x100, rh_pct, wind_dir_deg_x10, wind_kmh_x10,"
                                               " radiation_kw_m2_x100, pressure_kpa_x10, rain_mm_x10,"
                                               " evaporation_mm_x100");
const QString kRecordColumns =
    QStringLiteral("serial, time_s, ") + kReadingColumns + QStringLiteral(", raw, download_id");
constexpr int kRecordColumnCount = 12;

std::atomic<int> connectionCounter{0};

// A reading is the logger's plain local time: its date and time, whatever time spec it arrives with.
qint64 plainSeconds(const QDateTime &t)
{
    return QDateTime(t.date(), t.time(), Qt::UTC).toSecsSinceEpoch();
}

QDateTime plainMoment(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

QString plainText(qint64 seconds)
{
    return plainMoment(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// "2016-09-01 00:00:00" as both databases write a time without zone as text.
QDateTime fromPlainText(const QString &text)
{
    if (text.isEmpty())
        return {};
    QDateTime t = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    t.setTimeSpec(Qt::UTC);
    return t;
}

qint64 lowerBound(const QDateTime &from)
{
    return from.isValid() ? plainSeconds(from) : -kOpenEnd;
}

qint64 upperBound(const QDateTime &to)
{
    return to.isValid() ? plainSeconds(to) : kOpenEnd;
}

// The PC's time with its offset: "2016-09-07T10:15:30-03:00".
QString pcTimeText(const QDateTime &at)
{
    const int offset = at.offsetFromUtc() / 60;
    return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral("%1%2:%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
               .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
}

// A text never read is bound as empty text, not as NULL.
QVariant textValue(const QString &text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

// Qt binds a null QByteArray as NULL: an empty one stays an empty value.
QVariant bytesValue(const QByteArray &bytes)
{
    return bytes.isNull() ? QVariant(QByteArray("", 0)) : QVariant(bytes);
}

QVariant nullInteger()
{
    return QVariant(QMetaType(QMetaType::LongLong));
}

// The logger's text as a person may see it: no control character (NUL included) and no trailing padding.
QString displayText(const QByteArray &raw)
{
    QString s = cp1252ToString(raw);
    while (!s.isEmpty() && (s.back() == QLatin1Char(' ') || s.back() == QChar(0)))
        s.chop(1);
    for (QChar &c : s) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            c = QLatin1Char('?');
    }
    return s;
}

// A record's readings as the archive stores and compares them: whole steps of each quantity's resolution.
struct Stored
{
    qint64 time = 0;
    qint64 temp = 0, rh = 0, dir = 0, wind = 0, radiation = 0, pressure = 0, rain = 0;
    std::optional<qint64> evaporation;
    QByteArray raw;

    bool sameReadings(const Stored &o) const
    {
        return temp == o.temp && rh == o.rh && dir == o.dir && wind == o.wind && radiation == o.radiation &&
               pressure == o.pressure && rain == o.rain && evaporation == o.evaporation;
    }
};

qint64 steps(float value, int scale)
{
    return std::llround(double(value) * scale);
}

Stored storedOf(const DecodedRecord &r)
{
    Stored s;
    s.time = plainSeconds(r.moment());
    s.temp = steps(r.temperatura, 100);
    s.rh = steps(r.humedad, 1);
    s.dir = steps(r.direccion, 10);
    s.wind = steps(r.velocidad, 10);
    s.radiation = steps(r.radiacion, 100);
    s.pressure = steps(r.presion, 10);
    s.rain = steps(r.lluvia, 10);
    if (r.evaporation)
        s.evaporation = steps(r.evaporacion, 100);
    s.raw = QByteArray(reinterpret_cast<const char *>(r.raw.data()), qsizetype(r.raw.size()));
    return s;
}

// Columns from `at` on: time_s, the eight readings.
Stored storedFrom(const QSqlQuery &q, int at)
{
    Stored s;
    s.time = q.value(at).toLongLong();
    s.temp = q.value(at + 1).toLongLong();
    s.rh = q.value(at + 2).toLongLong();
    s.dir = q.value(at + 3).toLongLong();
    s.wind = q.value(at + 4).toLongLong();
    s.radiation = q.value(at + 5).toLongLong();
    s.pressure = q.value(at + 6).toLongLong();
    s.rain = q.value(at + 7).toLongLong();
    if (!q.value(at + 8).isNull())
        s.evaporation = q.value(at + 8).toLongLong();
    return s;
}

Readings readingsOf(const Stored &s)
{
    Readings r;
    r.timeS = s.time;
    r.tempC = s.temp / 100.0;
    r.rhPct = double(s.rh);
    r.windDirDeg = s.dir / 10.0;
    r.windKmh = s.wind / 10.0;
    r.radiationKwM2 = s.radiation / 100.0;
    r.pressureKpa = s.pressure / 10.0;
    r.rainMm = s.rain / 10.0;
    if (s.evaporation)
        r.evaporationMm = *s.evaporation / 100.0;
    return r;
}

QByteArray lineOf(const QByteArray &raw, bool evaporation)
{
    std::array<quint8, 32> bytes{};
    std::copy_n(raw.constData(), std::min<qsizetype>(raw.size(), 32), reinterpret_cast<char *>(bytes.data()));
    return renderRecordLine(bytes, evaporation ? kEvaporationSerial : kPlainSerial);
}

void bindRecord(QSqlQuery &q, const QString &serial, const Stored &s, qint64 downloadId)
{
    q.addBindValue(serial);
    q.addBindValue(s.time);
    for (qint64 v : {s.temp, s.rh, s.dir, s.wind, s.radiation, s.pressure, s.rain})
        q.addBindValue(v);
    q.addBindValue(s.evaporation ? QVariant(*s.evaporation) : nullInteger());
    q.addBindValue(bytesValue(s.raw));
    q.addBindValue(downloadId);
}

QString placeholders(int rows, int columns)
{
    QString one = QStringLiteral("(?");
    for (int c = 1; c < columns; ++c)
        one += QStringLiteral(",?");
    one += QLatin1Char(')');
    QString all;
    all.reserve(rows * (one.size() + 1));
    for (int r = 0; r < rows; ++r) {
        if (r > 0)
            all += QLatin1Char(',');
        all += one;
    }
    return all;
}

// A folder on a file system mounted read-only, where no program can write the archive.
bool onReadOnlyFileSystem(const QString &folder)
{
#if defined(Q_OS_UNIX)
    struct statvfs fs;
    return ::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
#else
    Q_UNUSED(folder);
    return false;
#endif
}

bool isBusy(const QSqlError &e)
{
    const int code = e.nativeErrorCode().toInt() & 0xFF;
    return code == 5 || code == 6; // SQLITE_BUSY, SQLITE_LOCKED
}

const char *outcomeName(CollectionRun::Outcome o)
{
    switch (o) {
    case CollectionRun::Outcome::Ok:
        return "ok";
    case CollectionRun::Outcome::Failed:
        return "failed";
    case CollectionRun::Outcome::Interrupted:
        return "interrupted";
    }
    return "failed";
}

CollectionRun::Outcome outcomeOf(const QString &name)
{
    if (name == QLatin1String("ok"))
        return CollectionRun::Outcome::Ok;
    if (name == QLatin1String("interrupted"))
        return CollectionRun::Outcome::Interrupted;
    return CollectionRun::Outcome::Failed;
}

} // namespace

int StationInfo::intervalForSummaries() const
{
    if (stepSeconds > 0)
        return std::max(1, int(std::lround(stepSeconds / 60.0)));
    return intervalMinutes.value_or(0);
}

Archive::Archive(const ArchiveTarget &target, std::shared_ptr<ArchiveStop> stop, const ArchiveLimits &limits)
    : m_target(target), m_stop(std::move(stop)), m_limits(limits),
      m_connection(QStringLiteral("telelog-archive-%1").arg(connectionCounter.fetch_add(1)))
{}

Archive::~Archive()
{
    disconnect();
}

void Archive::disconnect()
{
    if (m_stop)
        m_stop->setCanceller({});
    if (m_db.isValid())
        m_db.close();
    m_db = QSqlDatabase();
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::removeDatabase(m_connection);
}

bool Archive::fail(const ArchiveError &error)
{
    m_error = error;
    return false;
}

bool Archive::execute(QSqlQuery &q, const QString &sql)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (stopRequested())
            return fail(ArchiveError::of(ArchiveError::Kind::Stopped));
        if (sql.isEmpty() ? q.exec() : q.exec(sql))
            return true;
        const QSqlError e = q.lastError();
        if (postgres() || !isBusy(e) || waited.elapsed() >= m_limits.lockLimitMs)
            return fail(archiveErrorOf(e, postgres(), stopRequested(), m_db.isOpen()));
        // The busy wait of one slice is over: look at the stop request, then wait another.
    }
}

bool Archive::drained(const QSqlQuery &q)
{
    if (q.lastError().type() == QSqlError::NoError)
        return true;
    return fail(archiveErrorOf(q.lastError(), postgres(), stopRequested(), m_db.isOpen()));
}

bool Archive::begin()
{
    QSqlQuery q(m_db);
    return execute(q, postgres() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
}

void Archive::rollback()
{
    QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
    m_transactionQueries.clear();
}

bool Archive::commit()
{
    QSqlQuery q(m_db);
    if (!execute(q, QStringLiteral("COMMIT")))
        return false;
    m_transactionQueries.clear();
    return true;
}

QSqlQuery &Archive::transactionQuery()
{
    return m_transactionQueries.emplace_back(m_db);
}

ArchiveResult<std::unique_ptr<Archive>> Archive::open(const ArchiveTarget &target, Access access,
                                                      std::shared_ptr<ArchiveStop> stop,
                                                      const ArchiveLimits &limits)
{
    using Kind = ArchiveError::Kind;
    std::unique_ptr<Archive> a(new Archive(target, std::move(stop), limits));
    if (!a->postgres()) {
        const QString &path = target.sqlitePath;
        const QFileInfo file(path);
        if (path.endsWith(QLatin1Char('/')) || file.isDir())
            return ArchiveError{Kind::NotAnArchive, path,
                                QStringLiteral("el archivo histórico debe ser un archivo, no una carpeta")};
        if (!file.exists()) {
            if (access != Access::Create)
                return ArchiveError::of(Kind::Missing, path);
            const QString folder = file.absolutePath();
            if (!QDir().mkpath(folder))
                return ArchiveError{Kind::Other, folder,
                                    QStringLiteral("no se puede crear la carpeta del archivo histórico")};
        }
        // A writer needs the file and, for the write-ahead log beside it, its folder.
        if (access == Access::Create && ((file.exists() && !QFileInfo(path).isWritable()) ||
                                         !QFileInfo(file.absolutePath()).isWritable()))
            return ArchiveError::of(Kind::ReadOnly, path);
    }
    const bool readOnly = access != Access::Create;
    if (const auto e = a->connect(readOnly))
        return *e;
    int version = 0;
    if (const auto e = a->checkContents(&version))
        return *e;
    if (version > kSchemaVersion)
        return ArchiveError::of(
            Kind::NewerSchema,
            QStringLiteral("esquema %1, este programa conoce hasta el %2").arg(version).arg(kSchemaVersion));
    if (readOnly && version == kSchemaVersion)
        return a;
    if (access == Access::ReadUnchanged)
        return ArchiveError::of(Kind::OlderSchema, QStringLiteral("esquema %1").arg(version));
    if (readOnly) {
        // A reader meets an archive that no download has brought forward yet: the one write it makes, on a
        // connection of its own, before it reads read-only.
        a->disconnect();
        if (const auto e = a->connect(false))
            return *e;
    }
    if (const auto e = a->prepareForWriting())
        return *e;
    // The version is read again under the migration's lock: another program may be at it too.
    if (version < kSchemaVersion) {
        if (const auto e = a->migrate())
            return *e;
    }
    if (readOnly) {
        a->disconnect();
        if (const auto e = a->connect(true))
            return *e;
    }
    return a;
}

std::optional<ArchiveError> Archive::connect(bool readOnly)
{
    using Kind = ArchiveError::Kind;
    m_readOnly = readOnly;
    const bool pg = postgres();
    m_db = QSqlDatabase::addDatabase(pg ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), m_connection);
    if (!m_db.isValid())
        return ArchiveError{
            Kind::Other,
            {},
            pg ? QStringLiteral("falta el controlador QPSQL de Qt (paquete libqt6sql6-psql)")
               : QStringLiteral("falta el controlador QSQLITE de Qt (paquete libqt6sql6-sqlite)")};
    if (pg) {
        if (!m_target.host.isEmpty())
            m_db.setHostName(m_target.host);
        if (m_target.port != 0)
            m_db.setPort(m_target.port);
        m_db.setUserName(m_target.user);
        m_db.setDatabaseName(m_target.database);
        // The server bounds every statement and every lock wait from the connection's first statement on;
        // over a network, TCP's own timers end a connection to a host that has gone.
        QString serverOptions = QStringLiteral("-c statement_timeout=%1 -c lock_timeout=%2")
                                    .arg(m_limits.statementTimeoutMs)
                                    .arg(m_limits.lockLimitMs);
        if (readOnly)
            serverOptions += QStringLiteral(" -c default_transaction_read_only=on");
        QString options = QStringLiteral("connect_timeout=%1;application_name=telelog;options='%2'")
                              .arg(m_limits.connectTimeoutS)
                              .arg(serverOptions);
        if (!m_target.host.isEmpty() && !m_target.host.startsWith(QLatin1Char('/')))
            options +=
                QStringLiteral(";keepalives=1;keepalives_idle=30;keepalives_interval=10;keepalives_count=3;"
                               "tcp_user_timeout=%1")
                    .arg(m_limits.statementTimeoutMs);
        m_db.setConnectOptions(options);
    } else {
        // The busy timeout is the first thing the connection has, before any statement: one slice of the wait
        // for another writer, which execute() repeats up to the limit.
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusySliceMs);
        const QFileInfo file(m_target.sqlitePath);
        if (readOnly && onReadOnlyFileSystem(file.absolutePath())) {
            // On a medium nobody can write (a read-only mount, a copy on a disc) the reader cannot make the
            // shared-memory file a write-ahead log needs; with no writer possible, the file cannot change.
            m_db.setDatabaseName(QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded) +
                                 QStringLiteral("?immutable=1"));
            options += QStringLiteral(";QSQLITE_OPEN_URI");
        } else {
            m_db.setDatabaseName(m_target.sqlitePath);
        }
        if (readOnly)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        m_db.setConnectOptions(options);
    }
    if (!m_db.open())
        return openErrorOf(m_db.lastError(), pg);
    if (pg) {
        pgSilenceNotices(m_db);
        if (m_stop)
            m_stop->setCanceller(pgCanceller(m_db));
    }
    return std::nullopt;
}

std::optional<ArchiveError> Archive::checkContents(int *version)
{
    using Kind = ArchiveError::Kind;
    const bool pg = postgres();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    const QString tables = pg ? QStringLiteral("SELECT table_name FROM information_schema.tables WHERE"
                                               " table_schema = current_schema()")
                              : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'");
    if (!execute(q, tables))
        return m_error;
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    if (!drained(q))
        return m_error;
    q.finish();
    if (!names.contains(QLatin1String("schema_version"))) {
        *version = 0;
        // Another program's file is never altered; on a server only the program's own table names count, as
        // the database may be shared.
        const bool foreign = pg ? std::any_of(kOwnTables.begin(), kOwnTables.end(),
                                              [&](const QString &t) { return names.contains(t); })
                                : !names.isEmpty();
        if (foreign)
            return ArchiveError::of(Kind::NotAnArchive, m_target.display());
        if (m_readOnly)
            return ArchiveError::of(Kind::Missing, m_target.display());
        return std::nullopt;
    }
    if (!execute(q, QStringLiteral("SELECT version FROM schema_version")))
        return m_error;
    if (!q.next()) {
        if (!drained(q))
            return m_error;
        return ArchiveError::of(Kind::NotAnArchive, QStringLiteral("schema_version sin versión"));
    }
    *version = q.value(0).toInt();
    return std::nullopt;
}

std::optional<ArchiveError> Archive::prepareForWriting()
{
    if (postgres())
        return std::nullopt;
    // Write-ahead logging: a committed merge survives a crash or a pulled plug and readers never wait for a
    // writer. Switching a new file needs it to itself, which SQLite does not wait for: when another program
    // opened it at the same moment, wait for it through SQLite's own busy handler and try again.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QSqlQuery q(m_db);
        if (stopRequested())
            return ArchiveError::of(ArchiveError::Kind::Stopped);
        if (q.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            break;
        if (!isBusy(q.lastError()) || waited.elapsed() >= m_limits.lockLimitMs)
            return archiveErrorOf(q.lastError(), false, stopRequested(), true);
        QSqlQuery wait(m_db);
        if (wait.exec(QStringLiteral("BEGIN EXCLUSIVE")))
            wait.exec(QStringLiteral("COMMIT"));
    }
    QSqlQuery q(m_db);
    if (!execute(q, QStringLiteral("PRAGMA synchronous=FULL")) ||
        !execute(q, QStringLiteral("PRAGMA foreign_keys=ON")))
        return m_error;
    return std::nullopt;
}

int Archive::schemaVersion()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT version FROM schema_version")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

std::optional<ArchiveError> Archive::migrate()
{
    if (!begin())
        return m_error;
    QSqlQuery &q = transactionQuery();
    if (postgres()) {
        q.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
        q.addBindValue(kMigrationLock);
        if (!execute(q) ||
            !execute(q, QStringLiteral("SET LOCAL statement_timeout = %1").arg(kMigrationTimeoutMs))) {
            rollback();
            return m_error;
        }
    }
    // Read again under the lock: another program may have migrated it meanwhile.
    int version = 0;
    if (const auto e = checkContents(&version)) {
        rollback();
        return e;
    }
    if (version > kSchemaVersion) {
        rollback();
        return ArchiveError::of(ArchiveError::Kind::NewerSchema, QStringLiteral("esquema %1").arg(version));
    }
    if (version == kSchemaVersion) {
        rollback();
        return std::nullopt;
    }
    if (migrateInTransaction(version) && commit())
        return std::nullopt;
    const ArchiveError e = m_error;
    rollback();
    return e;
}

bool Archive::migrateInTransaction(int version)
{
    const Dialect dialect = postgres() ? Dialect::Postgres : Dialect::Sqlite;
    QSqlQuery &q = transactionQuery();
    if (version == 0) {
        for (const QString &statement : currentSchema(dialect)) {
            if (!execute(q, statement))
                return false;
        }
        return true;
    }
    if (version == 1) {
        for (const QString &statement : version2From1(dialect)) {
            if (!execute(q, statement))
                return false;
        }
    }
    for (const QString &statement : version3From2(dialect)) {
        if (!execute(q, statement))
            return false;
    }
    if (!keepDownloadTexts())
        return false;
    for (const QString &statement : version3From2Cleanup()) {
        if (!execute(q, statement))
            return false;
    }
    q.prepare(QStringLiteral("UPDATE schema_version SET version = ?"));
    q.addBindValue(kSchemaVersion);
    return execute(q);
}

// Version 2 kept the logger's texts as text decoded from Windows-1252: the same bytes again, and their
// display.
bool Archive::keepDownloadTexts()
{
    struct Texts
    {
        qint64 id;
        QString serial;
        std::array<QByteArray, 5> raw;
    };
    std::vector<Texts> downloads;
    QSqlQuery &q = transactionQuery();
    q.setForwardOnly(true);
    if (!execute(q,
                 QStringLiteral("SELECT id, serial, user_name, location, latitude, longitude, altitude FROM"
                                " downloads ORDER BY id")))
        return false;
    while (q.next()) {
        Texts t{q.value(0).toLongLong(), q.value(1).toString(), {}};
        for (int i = 0; i < 5; ++i)
            t.raw[std::size_t(i)] = stringToCp1252(q.value(2 + i).toString());
        downloads.push_back(std::move(t));
    }
    if (!drained(q))
        return false;
    q.finish();
    QSqlQuery &update = transactionQuery();
    update.prepare(
        QStringLiteral("UPDATE downloads SET user_name = ?, location = ?, latitude = ?, longitude = ?,"
                       " altitude = ?, user_raw = ?, location_raw = ?, latitude_raw = ?,"
                       " longitude_raw = ?, altitude_raw = ? WHERE id = ?"));
    QStringList serials;
    for (const Texts &t : downloads) {
        for (const QByteArray &raw : t.raw)
            update.addBindValue(textValue(displayText(raw)));
        for (const QByteArray &raw : t.raw)
            update.addBindValue(bytesValue(raw));
        update.addBindValue(t.id);
        if (!execute(update))
            return false;
        if (!serials.contains(t.serial))
            serials << t.serial;
    }
    return std::all_of(serials.begin(), serials.end(),
                       [this](const QString &s) { return refreshStation(s); });
}

std::optional<ArchiveError> Archive::checkIntegrity()
{
    if (postgres() || m_integrityChecked)
        return std::nullopt;
    // A damaged page anywhere refuses the merge, not only one that this download's records touch.
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!execute(q, QStringLiteral("PRAGMA quick_check")))
        return m_error;
    QStringList problems;
    while (q.next()) {
        const QString line = q.value(0).toString();
        if (line != QLatin1String("ok"))
            problems << line;
    }
    if (!drained(q))
        return m_error;
    if (!problems.isEmpty())
        return ArchiveError::of(ArchiveError::Kind::Damaged, problems.first());
    m_integrityChecked = true;
    return std::nullopt;
}

ArchiveResult<MergeCounts> Archive::merge(const ArchivedDownload &download,
                                          const std::vector<DecodedRecord> &records, const BatchFn &onBatch)
{
    if (m_readOnly)
        return ArchiveError::of(ArchiveError::Kind::ReadOnly, QStringLiteral("abierto solo para leer"));
    const std::optional<SerialNumber> parsed = SerialNumber::fromText(download.serial);
    const std::optional<QString> serial = parsed ? std::optional<QString>(parsed->text()) : std::nullopt;
    if (!serial)
        return ArchiveError::of(
            ArchiveError::Kind::Other,
            QStringLiteral("número de serie «%1»: no son ocho dígitos hexadecimales").arg(download.serial));
    if (const auto e = checkIntegrity())
        return *e;
    if (!begin())
        return m_error;
    MergeCounts counts;
    ArchivedDownload station = download;
    station.serial = *serial;
    if (mergeInTransaction(station, records, counts, onBatch) && commit())
        return counts;
    const ArchiveError e = m_error;
    rollback();
    return e;
}

bool Archive::mergeInTransaction(const ArchivedDownload &download, const std::vector<DecodedRecord> &records,
                                 MergeCounts &counts, const BatchFn &onBatch)
{
    const QString &serial = download.serial;
    // Keys in time order, so that concurrent merges of one station take their row locks in the same order; a
    // time the download holds twice is written once and its repetition compared like any other record.
    std::vector<Stored> keyed;
    keyed.reserve(records.size());
    for (const DecodedRecord &r : records)
        keyed.push_back(storedOf(r));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Stored &a, const Stored &b) { return a.time < b.time; });
    std::vector<const Stored *> unique;
    std::vector<const Stored *> repeated;
    for (const Stored &k : keyed) {
        if (!unique.empty() && unique.back()->time == k.time)
            repeated.push_back(&k);
        else
            unique.push_back(&k);
    }

    QSqlQuery &q = transactionQuery();
    q.prepare(QStringLiteral("INSERT INTO stations (serial) VALUES (?) ON CONFLICT (serial) DO NOTHING"));
    q.addBindValue(serial);
    if (!execute(q))
        return false;
    q.prepare(QStringLiteral("INSERT INTO downloads (serial, downloaded_at, utc_offset_min, port, csv_file,"
                             " rgt_file, user_name, location, latitude, longitude, altitude, user_raw,"
                             " location_raw, latitude_raw, longitude_raw, altitude_raw, interval_min)"
                             " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) RETURNING id"));
    q.addBindValue(serial);
    q.addBindValue(download.at.isValid() ? QVariant(pcTimeText(download.at))
                                         : QVariant(QMetaType(QMetaType::QString)));
    q.addBindValue(download.at.isValid() ? QVariant(download.at.offsetFromUtc() / 60) : nullInteger());
    for (const QString *text : {&download.port, &download.csvFile, &download.rgtFile})
        q.addBindValue(textValue(*text));
    const std::array<const QByteArray *, 5> texts = {&download.user, &download.location, &download.latitude,
                                                     &download.longitude, &download.altitude};
    for (const QByteArray *raw : texts)
        q.addBindValue(textValue(displayText(*raw)));
    for (const QByteArray *raw : texts)
        q.addBindValue(bytesValue(*raw));
    q.addBindValue(download.intervalMinutes ? QVariant(*download.intervalMinutes) : nullInteger());
    if (!execute(q))
        return false;
    if (!q.next())
        return drained(q) &&
               fail(ArchiveError::of(ArchiveError::Kind::Other, QStringLiteral("descarga sin número")));
    const qint64 downloadId = q.value(0).toLongLong();
    q.finish();

    std::unordered_map<qint64, Stored> archived; // the archive's record of each time it held before
    archived.reserve(unique.size());
    std::map<int, QSqlQuery *> inserts; // by rows per statement: a full batch and the last, shorter one
    QSqlQuery &select = transactionQuery();
    QSqlQuery &conflict = transactionQuery();
    if (!conflict.prepare(QStringLiteral("INSERT INTO conflicts (") + kRecordColumns +
                          QStringLiteral(") VALUES ") + placeholders(1, kRecordColumnCount) +
                          QStringLiteral(" ON CONFLICT (serial, time_s, raw) DO NOTHING RETURNING time_s")))
        return fail(archiveErrorOf(conflict.lastError(), postgres(), stopRequested(), m_db.isOpen()));

    // Compares one record of the download with the archive's record of its time.
    const auto classify = [&](const Stored &k, const Stored &stored) {
        if (stored.sameReadings(k)) {
            ++counts.alreadyArchived;
            return true;
        }
        bindRecord(conflict, serial, k, downloadId);
        if (!execute(conflict))
            return false;
        const bool known = !conflict.next();
        if (!drained(conflict))
            return false;
        conflict.finish();
        if (known)
            ++counts.conflictsKnown;
        else
            counts.conflicts.push_back({plainMoment(k.time), lineOf(stored.raw, bool(stored.evaporation)),
                                        lineOf(k.raw, bool(k.evaporation))});
        return true;
    };

    const int total = int(unique.size());
    std::vector<qint64> others;
    bool selectPrepared = false;
    for (int start = 0; start < total; start += kBatchRecords) {
        const int n = std::min(kBatchRecords, total - start);
        QSqlQuery *&insert = inserts[n];
        if (!insert) {
            insert = &transactionQuery();
            insert->setForwardOnly(true);
            if (!insert->prepare(QStringLiteral("INSERT INTO records (") + kRecordColumns +
                                 QStringLiteral(") VALUES ") + placeholders(n, kRecordColumnCount) +
                                 QStringLiteral(" ON CONFLICT (serial, time_s) DO NOTHING RETURNING time_s")))
                return fail(archiveErrorOf(insert->lastError(), postgres(), stopRequested(), m_db.isOpen()));
        }
        for (int i = start; i < start + n; ++i)
            bindRecord(*insert, serial, *unique[i], downloadId);
        if (!execute(*insert))
            return false;
        // The times written now come back; only the others are read, to be compared.
        std::unordered_set<qint64> written;
        while (insert->next())
            written.insert(insert->value(0).toLongLong());
        if (!drained(*insert))
            return false;
        insert->finish();
        counts.added += int(written.size());

        others.clear();
        for (int i = start; i < start + n; ++i) {
            if (!written.count(unique[i]->time))
                others.push_back(unique[i]->time);
        }
        if (!others.empty()) {
            // One statement for any number of times: the list is filled up with its last time.
            if (!selectPrepared) {
                selectPrepared = true;
                select.setForwardOnly(true);
                if (!select.prepare(QStringLiteral("SELECT time_s, ") + kReadingColumns +
                                    QStringLiteral(", raw FROM records WHERE serial = ? AND time_s IN ") +
                                    placeholders(1, kBatchRecords)))
                    return fail(
                        archiveErrorOf(select.lastError(), postgres(), stopRequested(), m_db.isOpen()));
            }
            select.addBindValue(serial);
            for (int i = 0; i < kBatchRecords; ++i)
                select.addBindValue(others[std::min<std::size_t>(std::size_t(i), others.size() - 1)]);
            if (!execute(select))
                return false;
            while (select.next()) {
                Stored s = storedFrom(select, 0);
                s.raw = select.value(9).toByteArray();
                archived[s.time] = std::move(s);
            }
            if (!drained(select))
                return false;
            select.finish();
            for (qint64 time : others) {
                if (archived.find(time) == archived.end())
                    return fail(ArchiveError::of(ArchiveError::Kind::Other,
                                                 QStringLiteral("un registro no quedó escrito")));
            }
        }
        for (int i = start; i < start + n; ++i) {
            const auto found = archived.find(unique[i]->time);
            if (found != archived.end() && !classify(*unique[i], found->second))
                return false;
        }
        if (onBatch)
            onBatch(start + n, total);
    }
    // A time the download holds twice is compared with what the archive now holds for it.
    for (const Stored *k : repeated) {
        const auto found = archived.find(k->time);
        if (found != archived.end()) {
            if (!classify(*k, found->second))
                return false;
            continue;
        }
        const auto first = std::lower_bound(unique.begin(), unique.end(), k->time,
                                            [](const Stored *u, qint64 t) { return u->time < t; });
        if (!classify(*k, **first))
            return false;
    }

    q.prepare(QStringLiteral("UPDATE downloads SET records_new = ?, records_duplicate = ?, conflicts_new = ?,"
                             " conflicts_known = ? WHERE id = ?"));
    q.addBindValue(counts.added);
    q.addBindValue(counts.alreadyArchived);
    q.addBindValue(int(counts.conflicts.size()));
    q.addBindValue(counts.conflictsKnown);
    q.addBindValue(downloadId);
    return execute(q) && refreshStation(serial);
}

bool Archive::refreshStation(const QString &serial)
{
    QSqlQuery &q = transactionQuery();
    q.setForwardOnly(true);
    if (postgres()) {
        // Merges of one station wait here for one another, so that each counts what the others committed;
        // compatible with the key-share locks that the records' foreign key takes.
        q.prepare(QStringLiteral("SELECT serial FROM stations WHERE serial = ? FOR NO KEY UPDATE"));
        q.addBindValue(serial);
        if (!execute(q))
            return false;
        q.finish();
    }
    const auto one = [&](const QString &sql, std::vector<QVariant> &row, int columns) {
        q.prepare(sql);
        q.addBindValue(serial);
        if (!execute(q))
            return false;
        row.clear();
        if (q.next()) {
            for (int i = 0; i < columns; ++i)
                row.push_back(q.value(i));
        }
        if (!drained(q))
            return false;
        q.finish();
        return true;
    };
    std::vector<QVariant> newest, interval, extent, conflicts, step;
    if (!one(QStringLiteral(
                 "SELECT user_name, location, latitude, longitude, altitude, id FROM downloads WHERE"
                 " serial = ? ORDER BY id DESC LIMIT 1"),
             newest, 6) ||
        !one(QStringLiteral("SELECT interval_min FROM downloads WHERE serial = ? AND interval_min IS NOT NULL"
                            " ORDER BY id DESC LIMIT 1"),
             interval, 1) ||
        !one(QStringLiteral("SELECT COUNT(*), MIN(time_s), MAX(time_s) FROM records WHERE serial = ?"),
             extent, 3) ||
        !one(QStringLiteral("SELECT COUNT(*) FROM conflicts WHERE serial = ?"), conflicts, 1) ||
        // The station's interval: the most common step between consecutive records, the smaller on a tie.
        !one(
            QStringLiteral("SELECT step FROM (SELECT time_s - LAG(time_s) OVER (ORDER BY time_s) AS step FROM"
                           " records WHERE serial = ?) s WHERE step IS NOT NULL GROUP BY step"
                           " ORDER BY COUNT(*) DESC, step LIMIT 1"),
            step, 1))
        return false;
    const qint64 records = extent.empty() ? 0 : extent[0].toLongLong();
    q.prepare(
        QStringLiteral("UPDATE stations SET user_name = ?, location = ?, latitude = ?, longitude = ?,"
                       " altitude = ?, last_download_id = ?, interval_min = ?, records = ?, first_record = ?,"
                       " last_record = ?, conflicts = ?, step_s = ? WHERE serial = ?"));
    for (int i = 0; i < 5; ++i)
        q.addBindValue(newest.empty() ? QVariant(QStringLiteral(""))
                                      : textValue(newest[std::size_t(i)].toString()));
    q.addBindValue(newest.empty() ? nullInteger() : QVariant(newest[5].toLongLong()));
    q.addBindValue(interval.empty() ? nullInteger() : QVariant(interval[0].toLongLong()));
    q.addBindValue(records);
    const auto plain = [&](int column) {
        return records > 0 ? QVariant(plainText(extent[std::size_t(column)].toLongLong()))
                           : QVariant(QMetaType(QMetaType::QString));
    };
    q.addBindValue(plain(1));
    q.addBindValue(plain(2));
    q.addBindValue(conflicts.empty() ? qint64(0) : conflicts[0].toLongLong());
    q.addBindValue(step.empty() ? nullInteger() : QVariant(step[0].toLongLong()));
    q.addBindValue(serial);
    return execute(q);
}

bool Archive::readStations(const QString &serial, std::vector<StationInfo> &out)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    const QString sql = QStringLiteral("SELECT serial, location, user_name, latitude, longitude, altitude,"
                                       " interval_min, step_s, anemometer_m, CAST(first_record AS TEXT),"
                                       " CAST(last_record AS TEXT), records, conflicts FROM stations") +
                        (serial.isNull() ? QString() : QStringLiteral(" WHERE serial = ?")) +
                        QStringLiteral(" ORDER BY serial");
    q.prepare(sql);
    if (!serial.isNull())
        q.addBindValue(serial);
    if (!execute(q))
        return false;
    while (q.next()) {
        StationInfo s;
        s.serial = q.value(0).toString();
        s.location = q.value(1).toString();
        s.user = q.value(2).toString();
        s.latitude = q.value(3).toString();
        s.longitude = q.value(4).toString();
        s.altitude = q.value(5).toString();
        if (!q.value(6).isNull())
            s.intervalMinutes = q.value(6).toInt();
        s.stepSeconds = q.value(7).toInt();
        s.anemometerHeightM = q.value(8).toDouble();
        s.first = fromPlainText(q.value(9).toString());
        s.last = fromPlainText(q.value(10).toString());
        s.records = q.value(11).toLongLong();
        s.conflicts = q.value(12).toLongLong();
        out.push_back(std::move(s));
    }
    return drained(q);
}

ArchiveResult<std::vector<StationInfo>> Archive::stations()
{
    std::vector<StationInfo> out;
    if (!readStations(QString(), out))
        return m_error;
    return out;
}

ArchiveResult<std::optional<StationInfo>> Archive::station(const QString &serial)
{
    std::vector<StationInfo> out;
    if (!readStations(serial.isNull() ? QStringLiteral("") : serial, out))
        return m_error;
    if (out.empty())
        return std::optional<StationInfo>();
    return std::optional<StationInfo>(std::move(out.front()));
}

ArchiveResult<QByteArray> Archive::exportPeriod(const QString &serial, const QDateTime &from,
                                                const QDateTime &to)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT raw, evaporation_mm_x100 IS NOT NULL FROM records WHERE serial = ? AND"
                             " time_s >= ? AND time_s <= ? ORDER BY time_s"));
    q.addBindValue(serial);
    q.addBindValue(lowerBound(from));
    q.addBindValue(upperBound(to));
    if (!execute(q))
        return m_error;
    QByteArray out =
        csvTitleLine(SerialNumber::fromText(serial).value_or(SerialNumber()).isEvaporationModel());
    while (q.next())
        out += lineOf(q.value(0).toByteArray(), q.value(1).toBool());
    if (!drained(q))
        return m_error;
    return out;
}

ArchiveResult<std::vector<QByteArray>> Archive::periodRecords(const QString &serial, const QDateTime &from,
                                                              const QDateTime &to)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT raw FROM records WHERE serial = ? AND time_s >= ? AND time_s <= ?"
                             " ORDER BY time_s"));
    q.addBindValue(serial);
    q.addBindValue(lowerBound(from));
    q.addBindValue(upperBound(to));
    if (!execute(q))
        return m_error;
    std::vector<QByteArray> out;
    while (q.next())
        out.push_back(q.value(0).toByteArray());
    if (!drained(q))
        return m_error;
    return out;
}

ArchiveResult<qint64> Archive::recordCount(const QString &serial, const QDateTime &from, const QDateTime &to)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT COUNT(*) FROM records WHERE serial = ? AND time_s >= ? AND time_s <= ?"));
    q.addBindValue(serial);
    q.addBindValue(lowerBound(from));
    q.addBindValue(upperBound(to));
    if (!execute(q))
        return m_error;
    if (!q.next()) {
        if (!drained(q))
            return m_error;
        return qint64(0);
    }
    return q.value(0).toLongLong();
}

ArchiveResult<std::vector<Readings>> Archive::readings(const QString &serial, const QDateTime &from,
                                                       const QDateTime &to)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT time_s, ") + kReadingColumns +
        QStringLiteral(" FROM records WHERE serial = ? AND time_s >= ? AND time_s <= ? ORDER BY time_s"));
    q.addBindValue(serial);
    q.addBindValue(lowerBound(from));
    q.addBindValue(upperBound(to));
    if (!execute(q))
        return m_error;
    std::vector<Readings> out;
    while (q.next())
        out.push_back(readingsOf(storedFrom(q, 0)));
    if (!drained(q))
        return m_error;
    return out;
}

ArchiveResult<std::vector<Readings>> Archive::reducedReadings(const QString &serial, const QDateTime &from,
                                                              const QDateTime &to, int points)
{
    points = std::clamp(points, kMinPoints, kMaxPoints);
    const qint64 lo = lowerBound(from);
    const qint64 hi = upperBound(to);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT COUNT(*), MIN(time_s), MAX(time_s) FROM records WHERE serial = ? AND"
                             " time_s >= ? AND time_s <= ?"));
    q.addBindValue(serial);
    q.addBindValue(lo);
    q.addBindValue(hi);
    if (!execute(q))
        return m_error;
    if (!q.next()) {
        if (!drained(q))
            return m_error;
        return std::vector<Readings>();
    }
    const qint64 count = q.value(0).toLongLong();
    const qint64 first = q.value(1).toLongLong();
    const qint64 last = q.value(2).toLongLong();
    q.finish();
    if (count <= points)
        return readings(serial, from, to);

    const qint64 start = from.isValid() ? lo : first;
    const qint64 end = to.isValid() ? hi : last;
    const qint64 buckets = points / 2;
    const qint64 span = end - start + 1;
    QString extremes;
    for (const char *column : {"temp_c_x100", "rh_pct", "wind_dir_deg_x10", "wind_kmh_x10",
                               "radiation_kw_m2_x100", "pressure_kpa_x10"})
        extremes += QStringLiteral(", MIN(%1), MAX(%1)").arg(QLatin1String(column));
    q.prepare(QStringLiteral("SELECT (time_s - ?) * ? / ?, COUNT(*), MIN(time_s), MAX(time_s)") + extremes +
              QStringLiteral(", SUM(rain_mm_x10), SUM(evaporation_mm_x100) FROM records WHERE serial = ? AND"
                             " time_s >= ? AND time_s <= ? GROUP BY 1 ORDER BY 1"));
    for (const QVariant &v : {QVariant(start), QVariant(buckets), QVariant(span), QVariant(serial),
                              QVariant(start), QVariant(end)})
        q.addBindValue(v);
    if (!execute(q))
        return m_error;
    std::vector<Readings> out;
    out.reserve(std::size_t(2 * buckets));
    while (q.next()) {
        const auto row = [&q](bool maxima) {
            Stored s;
            s.time = q.value(maxima ? 3 : 2).toLongLong();
            qint64 *values[] = {&s.temp, &s.rh, &s.dir, &s.wind, &s.radiation, &s.pressure};
            for (int i = 0; i < 6; ++i)
                *values[i] = q.value(4 + 2 * i + (maxima ? 1 : 0)).toLongLong();
            s.rain = maxima ? 0 : q.value(16).toLongLong();
            if (!q.value(17).isNull())
                s.evaporation = maxima ? 0 : q.value(17).toLongLong();
            return readingsOf(s);
        };
        out.push_back(row(false));
        if (q.value(1).toLongLong() > 1)
            out.push_back(row(true));
    }
    if (!drained(q))
        return m_error;
    return out;
}

ArchiveResult<std::vector<DailySummary>> Archive::dailySummaries(const QString &serial, const QDate &from,
                                                                 const QDate &to)
{
    const ArchiveResult<std::optional<StationInfo>> info = station(serial);
    if (!info)
        return info.error();
    if (!*info)
        return std::vector<DailySummary>();
    const StationInfo &s = **info;
    StationClimate climate;
    climate.intervalMinutes = s.intervalForSummaries();
    climate.latitudeDeg = parseLatitude(s.latitude);
    climate.altitudeM = parseAltitude(s.altitude);
    climate.anemometerHeightM = s.anemometerHeightM;

    const QDate epoch(1970, 1, 1);
    // Day D runs from D 00:00 exclusive to D+1 00:00 inclusive, so the 00:00 record closes the day before.
    const qint64 lo = from.isValid() ? epoch.daysTo(from) * kDaySeconds : -kOpenEnd;
    const qint64 hi = to.isValid() ? (epoch.daysTo(to) + 1) * kDaySeconds : kOpenEnd;
    // Each record's dew point (Magnus), in thousandths of a degree rounded alike on both databases, so that
    // the sums are the same integers.
    const QString t = QStringLiteral("(CAST(temp_c_x100 AS DOUBLE PRECISION) / 100)");
    const QString g = QStringLiteral("CASE WHEN rh_pct > 0 THEN ln(CAST(rh_pct AS DOUBLE PRECISION) / 100) +"
                                     " 17.62 * %1 / (243.12 + %1) END")
                          .arg(t);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral(
            "SELECT (time_s - 1) / %1, COUNT(*), MIN(temp_c_x100), MAX(temp_c_x100), SUM(temp_c_x100),"
            " MIN(rh_pct), MAX(rh_pct), SUM(rh_pct), COUNT(g), SUM(floor(1000 * 243.12 * g / (17.62 - g) + "
            "0.5)),"
            " SUM(rain_mm_x10), SUM(wind_kmh_x10), MAX(wind_kmh_x10), SUM(radiation_kw_m2_x100),"
            " SUM(pressure_kpa_x10), SUM(evaporation_mm_x100) FROM (SELECT time_s, temp_c_x100, rh_pct,"
            " rain_mm_x10, wind_kmh_x10, radiation_kw_m2_x100, pressure_kpa_x10, evaporation_mm_x100, %2 AS g"
            " FROM records WHERE serial = ? AND time_s > ? AND time_s <= ?) d GROUP BY 1 ORDER BY 1")
            .arg(kDaySeconds)
            .arg(g));
    q.addBindValue(serial);
    q.addBindValue(lo);
    q.addBindValue(hi);
    if (!execute(q))
        return m_error;
    std::vector<DailySummary> out;
    while (q.next()) {
        DayAggregates a;
        a.date = epoch.addDays(q.value(0).toLongLong());
        a.records = q.value(1).toInt();
        a.tempMinC = q.value(2).toLongLong() / 100.0;
        a.tempMaxC = q.value(3).toLongLong() / 100.0;
        a.tempSumC = q.value(4).toLongLong() / 100.0;
        a.rhMinPct = double(q.value(5).toLongLong());
        a.rhMaxPct = double(q.value(6).toLongLong());
        a.rhSumPct = double(q.value(7).toLongLong());
        a.dewPointCount = q.value(8).toInt();
        a.dewPointSumC = q.value(9).toDouble() / 1000;
        a.rainMm = q.value(10).toLongLong() / 10.0;
        a.windSumKmh = q.value(11).toLongLong() / 10.0;
        a.windMaxKmh = q.value(12).toLongLong() / 10.0;
        a.radiationSumKwM2 = q.value(13).toLongLong() / 100.0;
        a.pressureSumKpa = q.value(14).toLongLong() / 10.0;
        if (!q.value(15).isNull())
            a.evaporationMm = q.value(15).toLongLong() / 100.0;
        out.push_back(dailySummary(a, climate));
    }
    if (!drained(q))
        return m_error;
    return out;
}

ArchiveResult<std::vector<MonthlySummary>> Archive::monthlySummaries(const QString &serial, const QDate &from,
                                                                     const QDate &to)
{
    const QDate first = from.isValid() ? QDate(from.year(), from.month(), 1) : QDate();
    const QDate last = to.isValid() ? QDate(to.year(), to.month(), 1).addMonths(1).addDays(-1) : QDate();
    ArchiveResult<std::vector<DailySummary>> days = dailySummaries(serial, first, last);
    if (!days)
        return days.error();
    const ArchiveResult<std::optional<StationInfo>> info = station(serial);
    if (!info)
        return info.error();
    const int interval = *info ? (*info)->intervalForSummaries() : 0;
    return ::monthlySummaries(*days, interval);
}

ArchiveResult<qint64> Archive::recordCollection(const CollectionRun &run)
{
    if (m_readOnly)
        return ArchiveError::of(ArchiveError::Kind::ReadOnly, QStringLiteral("abierto solo para leer"));
    if (!run.started.isValid() || !run.ended.isValid())
        return ArchiveError::of(ArchiveError::Kind::Other,
                                QStringLiteral("una recolección sin su comienzo o su fin"));
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("INSERT INTO collections (station, serial, port, started_at, ended_at, utc_offset_min,"
                       " outcome, records_new, records_duplicate, records_conflicting, clock_drift_s, error)"
                       " VALUES (?,?,?,?,?,?,?,?,?,?,?,?) RETURNING id"));
    q.addBindValue(textValue(run.station));
    q.addBindValue(run.serial.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(run.serial));
    q.addBindValue(textValue(run.port));
    q.addBindValue(pcTimeText(run.started));
    q.addBindValue(pcTimeText(run.ended));
    q.addBindValue(run.started.offsetFromUtc() / 60);
    q.addBindValue(QString::fromLatin1(outcomeName(run.outcome)));
    q.addBindValue(run.recordsNew);
    q.addBindValue(run.recordsDuplicate);
    q.addBindValue(run.recordsConflicting);
    q.addBindValue(run.clockDriftS ? QVariant(*run.clockDriftS) : nullInteger());
    // An error text may quote the logger: no NUL reaches the statement.
    q.addBindValue(textValue(QString(run.error).replace(QChar(0), QLatin1Char('?'))));
    if (!execute(q))
        return m_error;
    if (!q.next()) {
        if (!drained(q))
            return m_error;
        return ArchiveError::of(ArchiveError::Kind::Other, QStringLiteral("recolección sin número"));
    }
    return q.value(0).toLongLong();
}

ArchiveResult<std::vector<CollectionRun>> Archive::lastCollections()
{
    // Both databases hand back the PC's time as UTC text and its offset, read alike.
    const auto pcTime = [this](const char *column) {
        return postgres() ? QStringLiteral("to_char(c.%1 AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS')")
                                .arg(QLatin1String(column))
                          : QStringLiteral("strftime('%Y-%m-%dT%H:%M:%S', c.") + QLatin1String(column) +
                                QLatin1Char(')');
    };
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!execute(
            q, QStringLiteral("SELECT c.station, c.serial, c.port, ") + pcTime("started_at") +
                   QStringLiteral(", ") + pcTime("ended_at") +
                   QStringLiteral(", c.utc_offset_min, c.outcome, c.records_new, c.records_duplicate,"
                                  " c.records_conflicting, c.clock_drift_s, c.error FROM collections c WHERE"
                                  " c.id = (SELECT MAX(d.id) FROM collections d WHERE d.station = c.station)"
                                  " ORDER BY c.station")))
        return m_error;
    std::vector<CollectionRun> out;
    while (q.next()) {
        CollectionRun r;
        r.station = q.value(0).toString();
        r.serial = q.value(1).toString();
        r.port = q.value(2).toString();
        const int offset = q.value(5).toInt() * 60;
        for (const auto &[column, time] : {std::pair{3, &r.started}, std::pair{4, &r.ended}}) {
            QDateTime utc =
                QDateTime::fromString(q.value(column).toString(), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
            utc.setTimeSpec(Qt::UTC);
            *time = utc.toOffsetFromUtc(offset);
        }
        r.outcome = outcomeOf(q.value(6).toString());
        r.recordsNew = q.value(7).toInt();
        r.recordsDuplicate = q.value(8).toInt();
        r.recordsConflicting = q.value(9).toInt();
        if (!q.value(10).isNull())
            r.clockDriftS = q.value(10).toLongLong();
        r.error = q.value(11).toString();
        out.push_back(std::move(r));
    }
    if (!drained(q))
        return m_error;
    return out;
}
