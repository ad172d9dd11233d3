// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive.h"

#include "data/csvexport.h"
#include "schema.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace {

// A serial number of the evaporation range: the decoder renders a record with or without that column by it.
constexpr float kEvaporationSerial = 2080000;
constexpr float kPlainSerial = 0;

// Serialises schema migrations of PostgreSQL clients that open a fresh database at the same moment.
constexpr qint64 kMigrationLock = 7311013;

const QString kRecordColumns = QStringLiteral(
    "serial, moment, evaporation, humedad, temperatura, direccion, direccion_nombre, velocidad,"
    " radiacion, presion, lluvia, evaporacion, raw, download_id");
constexpr int kRecordColumnCount = 14;
const QString kStoredColumns =
    QStringLiteral("moment, evaporation, humedad, temperatura, direccion, direccion_nombre, velocidad,"
                   " radiacion, presion, lluvia, evaporacion, raw");

std::atomic<int> connectionCounter{0};

// The moment as the plain local reading it is, whatever time spec it arrives with.
qint64 momentKey(const QDateTime &t)
{
    return QDateTime(t.date(), t.time(), Qt::UTC).toSecsSinceEpoch();
}

QDateTime momentOf(qint64 key)
{
    return QDateTime::fromSecsSinceEpoch(key, Qt::UTC);
}

// The readings of a record, as the archive compares them.
struct Values
{
    bool evaporation = false;
    float humedad = 0, temperatura = 0, direccion = 0, velocidad = 0, radiacion = 0, presion = 0, lluvia = 0,
          evaporacion = 0;
    QByteArray nombre;
    QByteArray raw;

    bool sameReadings(const Values &o) const
    {
        return evaporation == o.evaporation && humedad == o.humedad && temperatura == o.temperatura &&
               direccion == o.direccion && nombre == o.nombre && velocidad == o.velocidad &&
               radiacion == o.radiacion && presion == o.presion && lluvia == o.lluvia &&
               (!evaporation || evaporacion == o.evaporacion);
    }
};

Values valuesOf(const DecodedRecord &r)
{
    Values v;
    v.evaporation = r.evaporation;
    v.humedad = r.humedad;
    v.temperatura = r.temperatura;
    v.direccion = r.direccion;
    v.velocidad = r.velocidad;
    v.radiacion = r.radiacion;
    v.presion = r.presion;
    v.lluvia = r.lluvia;
    v.evaporacion = r.evaporation ? r.evaporacion : 0;
    v.nombre = r.nombreDireccion;
    v.raw = QByteArray(reinterpret_cast<const char *>(r.raw.data()), qsizetype(r.raw.size()));
    return v;
}

// Columns in the order of kStoredColumns, from the second on.
Values storedValues(const QSqlQuery &q)
{
    Values v;
    v.evaporation = q.value(1).toInt() != 0;
    v.humedad = float(q.value(2).toDouble());
    v.temperatura = float(q.value(3).toDouble());
    v.direccion = float(q.value(4).toDouble());
    v.nombre = q.value(5).toString().toLatin1();
    v.velocidad = float(q.value(6).toDouble());
    v.radiacion = float(q.value(7).toDouble());
    v.presion = float(q.value(8).toDouble());
    v.lluvia = float(q.value(9).toDouble());
    v.evaporacion = v.evaporation ? float(q.value(10).toDouble()) : 0;
    v.raw = q.value(11).toByteArray();
    return v;
}

QByteArray lineOf(const QByteArray &raw, bool evaporation)
{
    std::array<quint8, 32> bytes{};
    std::copy_n(raw.constData(), std::min<qsizetype>(raw.size(), 32), reinterpret_cast<char *>(bytes.data()));
    return renderRecordLine(bytes, evaporation ? kEvaporationSerial : kPlainSerial);
}

// A text never read is bound as empty text, not as NULL.
QString notNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

void bindRecord(QSqlQuery &q, qint64 serial, qint64 moment, const Values &v, qint64 downloadId)
{
    q.addBindValue(serial);
    q.addBindValue(moment);
    q.addBindValue(v.evaporation ? 1 : 0);
    q.addBindValue(double(v.humedad));
    q.addBindValue(double(v.temperatura));
    q.addBindValue(double(v.direccion));
    q.addBindValue(notNull(QString::fromLatin1(v.nombre)));
    q.addBindValue(double(v.velocidad));
    q.addBindValue(double(v.radiacion));
    q.addBindValue(double(v.presion));
    q.addBindValue(double(v.lluvia));
    q.addBindValue(v.evaporation ? QVariant(double(v.evaporacion)) : QVariant(QMetaType(QMetaType::Double)));
    q.addBindValue(v.raw);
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

} // namespace

Archive::Archive(const ArchiveTarget &target, const QString &connection)
    : target_(target), connection_(connection)
{}

Archive::~Archive()
{
    if (db_.isValid())
        db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
}

bool Archive::fail(const QString &what, const QString &detail, QString *error)
{
    // One line: the database's own messages run over several.
    if (error)
        *error = (QStringLiteral("historico: ") + what +
                  (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail))
                     .simplified();
    return false;
}

bool Archive::dbError(const QSqlQuery &q, QString *error)
{
    return fail(QStringLiteral("error de la base de datos"), q.lastError().text(), error);
}

bool Archive::exec(const QString &sql, QString *error)
{
    QSqlQuery q(db_);
    return q.exec(sql) || dbError(q, error);
}

std::unique_ptr<Archive> Archive::open(const ArchiveTarget &target, QString *error)
{
    const QString connection = QStringLiteral("telelog-archive-%1").arg(connectionCounter.fetch_add(1));
    std::unique_ptr<Archive> a(new Archive(target, connection));
    const bool pg = target.kind == ArchiveTarget::Kind::Postgres;
    a->db_ = QSqlDatabase::addDatabase(pg ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), connection);
    if (!a->db_.isValid()) {
        a->fail(pg ? QStringLiteral("falta el controlador QPSQL de Qt (paquete libqt6sql6-psql)")
                   : QStringLiteral("falta el controlador QSQLITE de Qt (paquete libqt6sql6-sqlite)"),
                {}, error);
        return nullptr;
    }
    if (pg) {
        if (!target.host.isEmpty())
            a->db_.setHostName(target.host);
        if (target.port != 0)
            a->db_.setPort(target.port);
        a->db_.setUserName(target.user);
        a->db_.setDatabaseName(target.database);
        a->db_.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=telelog"));
    } else {
        const QString folder = QFileInfo(target.sqlitePath).absolutePath();
        if (!QDir().mkpath(folder)) {
            a->fail(QStringLiteral("no se puede crear la carpeta"), folder, error);
            return nullptr;
        }
        a->db_.setDatabaseName(target.sqlitePath);
        // Writers of several programs wait for one another instead of failing at once.
        a->db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    }
    if (!a->db_.open()) {
        a->fail(QStringLiteral("no se puede abrir ") + target.display(), a->db_.lastError().text(), error);
        return nullptr;
    }
    // A committed merge survives a crash or a pulled plug; an uncommitted one leaves no trace.
    if (!pg && (!a->exec(QStringLiteral("PRAGMA journal_mode=WAL"), error) ||
                !a->exec(QStringLiteral("PRAGMA synchronous=FULL"), error) ||
                !a->exec(QStringLiteral("PRAGMA foreign_keys=ON"), error)))
        return nullptr;
    if (!a->migrate(error))
        return nullptr;
    return a;
}

int Archive::schemaVersion()
{
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("SELECT version FROM schema_version")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

bool Archive::migrate(QString *error)
{
    const bool pg = target_.kind == ArchiveTarget::Kind::Postgres;
    // Freed after the rollback: PostgreSQL refuses to free a statement inside a failed transaction.
    QSqlQuery q(db_);
    if (!exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), error))
        return false;
    if (migrateInTransaction(q, error) && exec(QStringLiteral("COMMIT"), error))
        return true;
    QSqlQuery(db_).exec(QStringLiteral("ROLLBACK"));
    return false;
}

bool Archive::migrateInTransaction(QSqlQuery &q, QString *error)
{
    const bool pg = target_.kind == ArchiveTarget::Kind::Postgres;
    if (pg) {
        q.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
        q.addBindValue(kMigrationLock);
        if (!q.exec())
            return dbError(q, error);
    }
    const QString exists = pg ? QStringLiteral("SELECT to_regclass('schema_version') IS NOT NULL")
                              : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                                               "name = 'schema_version'");
    if (!q.exec(exists) || !q.next())
        return dbError(q, error);
    int version = 0;
    if (q.value(0).toBool()) {
        if (!q.exec(QStringLiteral("SELECT version FROM schema_version")) || !q.next())
            return fail(QStringLiteral("tabla schema_version sin version"), q.lastError().text(), error);
        version = q.value(0).toInt();
    }
    if (version > kSchemaVersion)
        return fail(
            QStringLiteral("el archivo es de una version mas nueva del programa (esquema %1)").arg(version),
            {}, error);
    const Dialect dialect = pg ? Dialect::Postgres : Dialect::Sqlite;
    for (int from = version; from < kSchemaVersion; ++from) {
        for (const QString &statement : migrationStatements(dialect, from)) {
            if (!exec(statement, error))
                return false;
        }
        q.prepare(QStringLiteral("UPDATE schema_version SET version = ?"));
        q.addBindValue(from + 1);
        if (!q.exec())
            return dbError(q, error);
    }
    return true;
}

std::optional<MergeCounts> Archive::merge(qint64 serial, const DownloadInfo &download,
                                          const std::vector<DecodedRecord> &records, QString *error,
                                          const BatchFn &onBatch)
{
    const bool pg = target_.kind == ArchiveTarget::Kind::Postgres;
    // Freed after the rollback: PostgreSQL refuses to free a statement inside a failed transaction.
    MergeStatements statements{QSqlQuery(db_), {}, QSqlQuery(db_), QSqlQuery(db_)};
    if (!exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), error))
        return std::nullopt;
    MergeCounts counts;
    if (mergeInTransaction(statements, serial, download, records, counts, error, onBatch) &&
        exec(QStringLiteral("COMMIT"), error))
        return counts;
    QSqlQuery(db_).exec(QStringLiteral("ROLLBACK"));
    return std::nullopt;
}

bool Archive::mergeInTransaction(MergeStatements &st, qint64 serial, const DownloadInfo &download,
                                 const std::vector<DecodedRecord> &records, MergeCounts &counts,
                                 QString *error, const BatchFn &onBatch)
{
    // Keys in time order, so that concurrent merges of one station take their row locks in the same order; a
    // key the download holds twice is written once and its repetition compared like any other record.
    struct Keyed
    {
        qint64 moment;
        Values values;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(records.size());
    for (const DecodedRecord &r : records)
        keyed.push_back({momentKey(r.moment()), valuesOf(r)});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed &a, const Keyed &b) { return a.moment < b.moment; });
    std::vector<const Keyed *> unique;
    std::vector<const Keyed *> repeated;
    for (const Keyed &k : keyed) {
        if (!unique.empty() && unique.back()->moment == k.moment)
            repeated.push_back(&k);
        else
            unique.push_back(&k);
    }

    QSqlQuery &q = st.download;
    q.prepare(
        QStringLiteral("INSERT INTO downloads (serial, downloaded_at, port, csv_file, rgt_file, usuario,"
                       " ubicacion, latitud, longitud, altitud) VALUES (?,?,?,?,?,?,?,?,?,?) RETURNING id"));
    q.addBindValue(serial);
    q.addBindValue(download.at.isValid() ? download.at.toString(Qt::ISODate) : QStringLiteral(""));
    for (const QString *text :
         {&download.port, &download.csvFile, &download.rgtFile, &download.usuario, &download.ubicacion,
          &download.latitud, &download.longitud, &download.altitud})
        q.addBindValue(notNull(*text));
    if (!q.exec() || !q.next())
        return dbError(q, error);
    const qint64 downloadId = q.value(0).toLongLong();
    q.finish();

    std::unordered_map<qint64, Values> archived; // the archive's record for each key it held before
    archived.reserve(unique.size());
    std::map<int, QSqlQuery> &inserts = st.inserts;
    QSqlQuery &select = st.select;
    QSqlQuery &conflict = st.conflict;
    if (!conflict.prepare(QStringLiteral("INSERT INTO conflicts (") + kRecordColumns +
                          QStringLiteral(") VALUES ") + placeholders(1, kRecordColumnCount) +
                          QStringLiteral(" ON CONFLICT (serial, moment, raw) DO NOTHING")))
        return dbError(conflict, error);

    // Compares one record of the download with the archive's record of its key.
    const auto classify = [&](const Keyed &k, const Values &stored) {
        if (stored.sameReadings(k.values)) {
            ++counts.alreadyArchived;
            return true;
        }
        bindRecord(conflict, serial, k.moment, k.values, downloadId);
        if (!conflict.exec())
            return dbError(conflict, error);
        counts.conflicts.push_back({momentOf(k.moment), lineOf(stored.raw, stored.evaporation),
                                    lineOf(k.values.raw, k.values.evaporation)});
        return true;
    };

    const int total = int(unique.size());
    std::vector<qint64> others;
    bool selectPrepared = false;
    for (int start = 0; start < total; start += kBatchRecords) {
        const int n = std::min(kBatchRecords, total - start);
        auto ins = inserts.find(n);
        if (ins == inserts.end()) {
            ins = inserts.emplace(n, QSqlQuery(db_)).first;
            ins->second.setForwardOnly(true);
            if (!ins->second.prepare(
                    QStringLiteral("INSERT INTO records (") + kRecordColumns + QStringLiteral(") VALUES ") +
                    placeholders(n, kRecordColumnCount) +
                    QStringLiteral(" ON CONFLICT (serial, moment) DO NOTHING RETURNING moment")))
                return dbError(ins->second, error);
        }
        for (int i = start; i < start + n; ++i)
            bindRecord(ins->second, serial, unique[i]->moment, unique[i]->values, downloadId);
        if (!ins->second.exec())
            return dbError(ins->second, error);
        // The keys written now come back; only the others are read, to be compared.
        std::unordered_set<qint64> written;
        while (ins->second.next())
            written.insert(ins->second.value(0).toLongLong());
        ins->second.finish();
        counts.added += int(written.size());

        others.clear();
        for (int i = start; i < start + n; ++i) {
            if (!written.count(unique[i]->moment))
                others.push_back(unique[i]->moment);
        }
        if (!others.empty()) {
            // One statement for any number of keys: the list is filled up with its last key.
            if (!selectPrepared) {
                selectPrepared = true;
                select.setForwardOnly(true);
                if (!select.prepare(QStringLiteral("SELECT ") + kStoredColumns +
                                    QStringLiteral(" FROM records WHERE serial = ? AND moment IN ") +
                                    placeholders(1, kBatchRecords)))
                    return dbError(select, error);
            }
            select.addBindValue(serial);
            for (int i = 0; i < kBatchRecords; ++i)
                select.addBindValue(others[std::min<std::size_t>(i, others.size() - 1)]);
            if (!select.exec())
                return dbError(select, error);
            while (select.next())
                archived[select.value(0).toLongLong()] = storedValues(select);
            select.finish();
            for (qint64 moment : others) {
                const auto found = archived.find(moment);
                if (found == archived.end())
                    return fail(QStringLiteral("un registro no quedo escrito"), {}, error);
            }
        }
        for (int i = start; i < start + n; ++i) {
            const auto found = archived.find(unique[i]->moment);
            if (found != archived.end() && !classify(*unique[i], found->second))
                return false;
        }
        if (onBatch)
            onBatch(start + n, total);
    }
    // A key the download holds twice is compared with what the archive now holds for it.
    for (const Keyed *k : repeated) {
        const auto found = archived.find(k->moment);
        if (found != archived.end()) {
            if (!classify(*k, found->second))
                return false;
            continue;
        }
        const auto first = std::lower_bound(unique.begin(), unique.end(), k->moment,
                                            [](const Keyed *u, qint64 m) { return u->moment < m; });
        if (!classify(*k, (*first)->values))
            return false;
    }

    q.prepare(
        QStringLiteral("UPDATE downloads SET added = ?, already_archived = ?, conflicting = ? WHERE id = ?"));
    q.addBindValue(counts.added);
    q.addBindValue(counts.alreadyArchived);
    q.addBindValue(int(counts.conflicts.size()));
    q.addBindValue(downloadId);
    return q.exec() || dbError(q, error);
}

std::optional<std::vector<StationStats>> Archive::stats(QString *error)
{
    std::map<qint64, StationStats> bySerial;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT serial, COUNT(*), MIN(moment), MAX(moment) FROM records GROUP BY serial"))) {
        dbError(q, error);
        return std::nullopt;
    }
    while (q.next()) {
        StationStats &s = bySerial[q.value(0).toLongLong()];
        s.serial = q.value(0).toLongLong();
        s.records = q.value(1).toLongLong();
        s.first = momentOf(q.value(2).toLongLong());
        s.last = momentOf(q.value(3).toLongLong());
    }
    if (!q.exec(QStringLiteral("SELECT serial, COUNT(*) FROM conflicts GROUP BY serial"))) {
        dbError(q, error);
        return std::nullopt;
    }
    while (q.next()) {
        StationStats &s = bySerial[q.value(0).toLongLong()];
        s.serial = q.value(0).toLongLong();
        s.conflicts = q.value(1).toLongLong();
    }
    if (!q.exec(QStringLiteral("SELECT d.serial, d.ubicacion FROM downloads d WHERE d.id = "
                               "(SELECT MAX(e.id) FROM downloads e WHERE e.serial = d.serial)"))) {
        dbError(q, error);
        return std::nullopt;
    }
    while (q.next()) {
        const auto found = bySerial.find(q.value(0).toLongLong());
        if (found != bySerial.end())
            found->second.ubicacion = q.value(1).toString();
    }
    std::vector<StationStats> out;
    out.reserve(bySerial.size());
    for (auto &entry : bySerial)
        out.push_back(std::move(entry.second));
    return out;
}

std::optional<QByteArray> Archive::exportPeriod(qint64 serial, const QDateTime &from, const QDateTime &to,
                                                QString *error)
{
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT evaporation, raw FROM records WHERE serial = ? AND moment >= ? AND moment <= ?"
                       " ORDER BY moment"));
    q.addBindValue(serial);
    q.addBindValue(from.isValid() ? momentKey(from) : std::numeric_limits<qint64>::min());
    q.addBindValue(to.isValid() ? momentKey(to) : std::numeric_limits<qint64>::max());
    if (!q.exec()) {
        dbError(q, error);
        return std::nullopt;
    }
    QByteArray out = csvTitleLine(isEvaporationModel(float(serial)));
    while (q.next())
        out += lineOf(q.value(1).toByteArray(), q.value(0).toInt() != 0);
    return out;
}

std::optional<std::vector<QByteArray>> Archive::periodRecords(qint64 serial, const QDateTime &from,
                                                              const QDateTime &to, QString *error)
{
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT raw FROM records WHERE serial = ? AND moment >= ? AND moment <= ?"
                             " ORDER BY moment"));
    q.addBindValue(serial);
    q.addBindValue(from.isValid() ? momentKey(from) : std::numeric_limits<qint64>::min());
    q.addBindValue(to.isValid() ? momentKey(to) : std::numeric_limits<qint64>::max());
    if (!q.exec()) {
        dbError(q, error);
        return std::nullopt;
    }
    std::vector<QByteArray> out;
    while (q.next())
        out.push_back(q.value(0).toByteArray());
    return out;
}
