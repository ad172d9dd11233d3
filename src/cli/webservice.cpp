// SPDX-License-Identifier: GPL-3.0-or-later
#include "webservice.h"

#include "archiveaccess.h"
#include "data/archivetext.h"
#include "data/climate.h"
#include "data/serialnumber.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <optional>

namespace {

// Answers the web server's requests from the weather archive: pages and static files from the
// program's resources, and JSON or CSV of stations, records and summaries. handle() admits the
// method, route() picks the answer by path, and stationApi() checks the query before it opens the
// archive, then tries the client's tag, then the shared cache, and only then has stationAnswer()
// read the data. The archive is opened at first use, kept for later requests and dropped on an
// error. WebAnswerCache locks itself, but the archive handle is unguarded, so one WebService must
// not serve two threads at once.
const QByteArray kJson = "application/json";
const QByteArray kNoCache = "no-cache";

QByteArray jsonText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Every API answer with a JSON body is made here. no-cache lets a client store it but makes it ask
// again each time, which the ETag then turns into a short 304.
WebResponse jsonAnswer(int status, const QByteArray &body)
{
    WebResponse r;
    r.status = status;
    r.contentType = kJson;
    r.body = body;
    r.headers.append({QByteArray("Cache-Control"), QByteArray(kNoCache)});
    return r;
}

// The parameter at fault is named in a field of its own, so a page can mark the form field without
// reading the message.
WebResponse badRequest(const QString &text, const QString &parameter)
{
    return jsonAnswer(400,
                      jsonText({{QStringLiteral("error"), text}, {QStringLiteral("parameter"), parameter}}));
}

WebResponse apiNotFound(const QString &text)
{
    return jsonAnswer(404, jsonText({{QStringLiteral("error"), text}}));
}

WebResponse pageNotFound()
{
    WebResponse r;
    r.status = 404;
    r.contentType = "text/plain; charset=utf-8";
    r.body = "no encontrado\n";
    return r;
}

// The first suffix that fits decides, with case: "app.js" is JavaScript, "APP.JS" falls through to
// the type for plain bytes.
QByteArray contentTypeOf(const QString &name)
{
    static const QList<QPair<QString, QByteArray>> types = {
        {QStringLiteral(".html"), "text/html; charset=utf-8"},
        {QStringLiteral(".js"), "text/javascript"},
        {QStringLiteral(".css"), "text/css"},
        {QStringLiteral(".svg"), "image/svg+xml"},
        {QStringLiteral(".txt"), "text/plain; charset=utf-8"},
        {QStringLiteral(".json"), "application/json"},
    };
    for (const auto &[suffix, type] : types) {
        if (name.endsWith(suffix))
            return type;
    }
    return "application/octet-stream";
}

// A file built into the program; nothing outside its resources is ever read.
WebResponse resource(const QString &name)
{
    // The name goes into the resource path as it is, so a caller passes a fixed name or one it has
    // checked.
    QFile file(QStringLiteral(":/web/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return pageNotFound();
    WebResponse r;
    r.contentType = contentTypeOf(name);
    r.body = file.readAll();
    // Without an ETag a client may go on using its copy for an hour, also after the program was
    // replaced by a newer one.
    r.headers.append({QByteArray("Cache-Control"), QByteArray("public, max-age=3600")});
    return r;
}

// The serial as a path segment: eight hexadecimal digits, upper-cased.
std::optional<QString> serialOf(const QByteArray &segment)
{
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{8}$"));
    const QString text = QString::fromLatin1(segment);
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // The form alone is not enough: SerialNumber may still refuse the text, and its own text() is
    // what the archive is asked for, so both cases of a letter reach the same station.
    const std::optional<SerialNumber> serial = SerialNumber::fromText(text);
    return serial ? std::optional<QString>(serial->text()) : std::nullopt;
}

// The query's parameters, each at most once and each one the endpoint takes; an empty value is an absent
// one, as a form's empty field sends it.
std::optional<WebResponse> readQuery(const QByteArray &query, const QStringList &allowed,
                                     QHash<QString, QString> *values)
{
    // Parameters are split before they are decoded, so an encoded "&" or "=" stays part of its
    // value. A "+" is not turned into a space.
    for (const QByteArray &pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        const QString key = QUrl::fromPercentEncoding(eq < 0 ? pair : pair.left(eq));
        const QString value = eq < 0 ? QString() : QUrl::fromPercentEncoding(pair.mid(eq + 1));
        // An unknown name is echoed cut to 40 characters, so the answer stays short however long
        // the query was.
        if (!allowed.contains(key))
            return badRequest(QStringLiteral("parámetro desconocido"), key.left(40));
        // Tested while empty values are still in the table: "from=&from=2024-01-01" is refused as
        // a repetition, though the first would count as absent.
        if (values->contains(key))
            return badRequest(QStringLiteral("parámetro repetido"), key);
        values->insert(key, value);
    }
    for (auto it = values->begin(); it != values->end();) {
        if (it.value().isEmpty())
            it = values->erase(it);
        else
            ++it;
    }
    return std::nullopt;
}

// Writes the time without a zone or offset, whatever the QDateTime carries.
QString isoTime(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QJsonValue optionalNumber(const std::optional<double> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// What changes when the station's records or configuration change, with what was asked.
QByteArray stationTag(const StationInfo &s, const WebRequest &request)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const QString &part :
         {s.serial, s.location, s.user, s.latitude, s.longitude, s.altitude,
          QString::number(s.intervalMinutes.value_or(-1)), QString::number(s.stepSeconds),
          QString::number(s.anemometerHeightM), isoTime(s.first), isoTime(s.last), QString::number(s.records),
          QString::number(s.conflicts)}) {
        // The line feed after each part keeps neighbours apart: without it, location "ab" with
        // user "c" would hash like "a" with "bc".
        hash.addData(part.toUtf8());
        hash.addData(QByteArrayView("\n"));
    }
    // Path and query belong to the tag because records.csv and daily of one unchanged station are
    // different contents.
    hash.addData(request.path + '?' + request.query);
    // The quotes are part of an ETag's syntax, and tagMatches() compares them too. 24 hexadecimal
    // digits are 96 bits of the hash.
    return '"' + hash.result().toHex().left(24) + '"';
}

// A tag from the finished body, for the station list, where stationTag() of one station would not
// do.
QByteArray bodyTag(const QByteArray &body)
{
    return '"' + QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex().left(24) + '"';
}

// Reads an If-None-Match list such as W/"abc", "def". The weak mark is dropped, as the comparison
// for this header ignores it, and "*" matches whatever there is. A missing header gives one empty
// candidate, which equals no tag, since tags have quotes.
bool tagMatches(const QByteArray &ifNoneMatch, const QByteArray &tag)
{
    for (QByteArray candidate : ifNoneMatch.split(',')) {
        candidate = candidate.trimmed();
        if (candidate.startsWith("W/"))
            candidate = candidate.mid(2);
        if (candidate == tag || candidate == "*")
            return true;
    }
    return false;
}

WebResponse notModified(const QByteArray &tag)
{
    WebResponse r;
    r.status = 304;
    // The tag and the caching rule are repeated without a body, so the client can renew the copy
    // it holds.
    r.headers = {{"ETag", tag}, {"Cache-Control", kNoCache}};
    return r;
}

// Appends the ETag as the last header; stationList() reads the tag of a cached answer back from
// that place, so nothing may be appended after it.
WebResponse tagged(WebResponse r, const QByteArray &tag)
{
    r.headers.append({QByteArray("ETag"), QByteArray(tag)});
    return r;
}

WebResponse csvDownload(const QByteArray &body, const QString &fileName)
{
    WebResponse r;
    r.contentType = "text/csv; charset=utf-8";
    r.body = body;
    // The name goes between quotes unescaped, so it must hold neither quotes nor line breaks; the
    // callers build it from a serial, fixed words and dates.
    r.headers = {{"Cache-Control", kNoCache},
                 {"Content-Disposition", "attachment; filename=\"" + fileName.toLatin1() + '"'}};
    return r;
}

const char *outcomeName(CollectionRun::Outcome outcome)
{
    // No default, so a compiler can warn of an outcome added later; Interrupted leaves the switch
    // to give the function its last return.
    switch (outcome) {
    case CollectionRun::Outcome::Ok:
        return "ok";
    case CollectionRun::Outcome::Failed:
        return "failed";
    case CollectionRun::Outcome::Interrupted:
        break;
    }
    return "interrupted";
}

// Unknown drift and an empty error are written as null, not left out, so each object has the same
// keys. The text is also hashed into the station list's cache key, so a new field here changes the
// key as well.
QJsonObject collectionObject(const CollectionRun &run)
{
    return {{QStringLiteral("station"), run.station},
            {QStringLiteral("started"), run.started.toString(Qt::ISODate)},
            {QStringLiteral("ended"), run.ended.toString(Qt::ISODate)},
            {QStringLiteral("outcome"), QLatin1String(outcomeName(run.outcome))},
            {QStringLiteral("records_new"), run.recordsNew},
            {QStringLiteral("records_duplicate"), run.recordsDuplicate},
            {QStringLiteral("records_conflicting"), run.recordsConflicting},
            {QStringLiteral("clock_drift_s"),
             run.clockDriftS ? QJsonValue(double(*run.clockDriftS)) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("error"),
             run.error.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(run.error)}};
}

// A bound of a period from the query; nullopt, with the answer in *bad, when it does not parse.
template <typename T, typename Parse>
std::optional<T> bound(const QHash<QString, QString> &query, const QString &name, Parse parse,
                       const QString &form, std::optional<WebResponse> *bad)
{
    // An absent bound is a default T, an invalid date or time, and no error. Callers therefore
    // tell three cases apart: nullopt is a refused text with *bad filled, an invalid value is an
    // open end, a valid one is the bound.
    if (!query.contains(name))
        return T();
    const std::optional<T> value = parse(query.value(name));
    if (!value)
        *bad = badRequest(QStringLiteral("se espera una fecha %1").arg(form), name);
    return value;
}

} // namespace

// Returns a copy made while the lock is held, so another thread may evict the entry right after. A
// hit does not make an entry younger.
std::optional<WebResponse> WebAnswerCache::find(const QByteArray &key)
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_answers.constFind(key);
    if (it == m_answers.constEnd())
        return std::nullopt;
    return *it;
}

// Keeps the answer within a budget of bytes, counting key and body, and evicts in order of
// insertion. m_answers, m_order and m_bytes describe the same entries and must change together
// under the lock.
void WebAnswerCache::insert(const QByteArray &key, const WebResponse &response)
{
    const qsizetype size = key.size() + response.body.size();
    // One answer may take at most a quarter of the budget, so that a single large download does
    // not push out nearly everything: with 1000 bytes, one of 250 is kept and one of 251 is not.
    if (size > m_maxBytes / 4)
        return;
    const std::lock_guard lock(m_mutex);
    // Two threads can miss the same key and both compute it. A second insert would put the key in
    // m_order twice and count its bytes twice.
    if (m_answers.contains(key))
        return;
    while (m_bytes + size > m_maxBytes && !m_order.empty()) {
        const QByteArray oldest = m_order.front();
        m_order.pop_front();
        // Subtracts the same sum that was added on insertion; if the two differed, m_bytes would
        // drift from what is held.
        m_bytes -= oldest.size() + m_answers.take(oldest).body.size();
    }
    m_answers.insert(key, response);
    m_order.push_back(key);
    m_bytes += size;
}

WebService::WebService(const ArchiveTarget &target, const ArchiveLimits &limits,
                       std::shared_ptr<WebAnswerCache> cache)
    : m_target(target), m_limits(limits), m_cache(std::move(cache))
{}

WebService::~WebService() = default;

WebResponse WebService::handle(const WebRequest &request)
{
    if (request.method != "GET" && request.method != "HEAD") {
        // Borrows the plain text type of the not found answer; status and body are replaced. A 405
        // has to name the permitted methods in Allow.
        WebResponse r = pageNotFound();
        r.status = 405;
        r.body = "solo GET y HEAD\n";
        r.headers.append({QByteArray("Allow"), QByteArray("GET, HEAD")});
        return r;
    }
    return route(request);
}

// Opens the archive on first use and returns the same one until archiveFailed() drops it. On null,
// *failure holds the answer to send. The pointer stays owned by m_archive, so a caller must not
// keep it beyond the request.
Archive *WebService::archive(WebResponse *failure)
{
    if (!m_archive) {
        ArchiveResult<std::unique_ptr<Archive>> opened =
            Archive::open(m_target, Archive::Access::ReadUnchanged, {}, m_limits);
        if (!opened) {
            *failure = archiveFailed(opened.error());
            return nullptr;
        }
        m_archive = std::move(*opened);
    }
    return m_archive.get();
}

// Every archive pointer a caller holds dangles after this, so callers return its answer at once.
// The client gets a general text; the error's own words go to logNote only.
WebResponse WebService::archiveFailed(const ArchiveError &error)
{
    // The next request opens the archive again: a server that came back, a file put back in place.
    m_archive.reset();
    WebResponse r = jsonAnswer(
        503, jsonText({{QStringLiteral("error"), QStringLiteral("el archivo histórico no responde")}}));
    r.logNote = error.text();
    return r;
}

WebResponse WebService::route(const WebRequest &request)
{
    // "/api/stations/02080057/daily" gives five parts: the empty one, "api", "stations", the
    // serial and "daily". A slash at the end adds an empty part, so "/api/stations/" has four and
    // is not found.
    const QList<QByteArray> parts = request.path.split('/');
    // parts[0] is the empty text before the leading slash.
    if (parts.size() < 2 || !parts[0].isEmpty())
        return pageNotFound();
    if (request.path == "/")
        return resource(QStringLiteral("index.html"));
    if (parts[1] == "static" && parts.size() == 3) {
        static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9._-]+$"));
        const QString file = QString::fromLatin1(parts[2]);
        // The name is a single path segment of letters, digits, dot, underscore and hyphen; two
        // dots in a row are refused as well, before it becomes part of a resource path.
        if (!name.match(file).hasMatch() || file.contains(QLatin1String("..")))
            return pageNotFound();
        return resource(QStringLiteral("static/") + file);
    }
    if (parts[1] == "estacion" && parts.size() == 3) {
        const std::optional<QString> serial = serialOf(parts[2]);
        if (!serial)
            return pageNotFound();
        WebResponse failure;
        Archive *a = archive(&failure);
        if (!a)
            return failure;
        // The page is the same for every station; the archive is asked only so that an unknown
        // serial gets a 404 instead of an empty page.
        const ArchiveResult<std::optional<StationInfo>> station = a->station(*serial);
        if (!station)
            return archiveFailed(station.error());
        if (!*station)
            return pageNotFound();
        return resource(QStringLiteral("estacion.html"));
    }
    if (parts[1] != "api")
        return pageNotFound();
    if (parts.size() < 3 || parts[2] != "stations")
        return apiNotFound(QStringLiteral("no existe esa dirección de la API"));
    // Outside "/api" an error is plain text; from here on the answers, errors included, are JSON.
    if (parts.size() == 3)
        return stationList(request);
    if (parts.size() != 5)
        return apiNotFound(QStringLiteral("no existe esa dirección de la API"));
    const std::optional<QString> serial = serialOf(parts[3]);
    if (!serial)
        return badRequest(QStringLiteral("el número de serie son ocho caracteres 0-9 o A-F, como 02080057"),
                          QStringLiteral("serial"));
    return stationApi(*serial, parts[4], request);
}

// Asks the archive for the stations and their last runs each time, as the key is made from them.
// What a cache hit saves is the reading of the last values, one query per station.
WebResponse WebService::stationList(const WebRequest &request)
{
    QHash<QString, QString> query;
    if (const std::optional<WebResponse> bad = readQuery(request.query, {}, &query))
        return *bad;
    WebResponse failure;
    Archive *a = archive(&failure);
    if (!a)
        return failure;
    const ArchiveResult<std::vector<StationInfo>> stations = a->stations();
    if (!stations)
        return archiveFailed(stations.error());
    const ArchiveResult<std::vector<CollectionRun>> runs = a->lastCollections();
    if (!runs)
        return archiveFailed(runs.error());
    // What the list is made of, but for the last values, which change only with the stations' rows.
    QCryptographicHash made(QCryptographicHash::Sha1);
    for (const StationInfo &s : *stations)
        made.addData(stationTag(s, request));
    // Runs count too: a failed collection changes last_collection although no station's records
    // changed.
    for (const CollectionRun &run : *runs)
        made.addData(QJsonDocument(collectionObject(run)).toJson(QJsonDocument::Compact));
    // The prefix keeps these keys apart from those of stationApi(), which begin with a tag's
    // quote.
    const QByteArray key = "stations:" + made.result().toHex();
    if (m_cache) {
        if (const std::optional<WebResponse> hit = m_cache->find(key)) {
            // The tag is the last header, where tagged() put it.
            if (tagMatches(request.ifNoneMatch, hit->headers.last().second))
                return notModified(hit->headers.last().second);
            return *hit;
        }
    }
    QJsonArray list;
    for (const StationInfo &s : *stations) {
        QJsonValue lastValues(QJsonValue::Null);
        // A station without records has no last time to ask for; last_values, first and last stay
        // null.
        if (s.records > 0) {
            // The same time as both bounds picks the one record at that moment.
            const ArchiveResult<std::vector<Readings>> last = a->readings(s.serial, s.last, s.last);
            if (!last)
                return archiveFailed(last.error());
            // Goes through tidyJson() and back, so the values have the same form here as in the
            // records endpoint; the first element of its array is the record.
            if (!last->empty())
                lastValues = QJsonDocument::fromJson(tidyJson(*last)).array().first();
        }
        const CollectionRun *latest = nullptr;
        for (const CollectionRun &run : *runs) {
            // Several runs can carry one serial, for instance under different station names; the
            // one that ended last is shown, and of two that ended together the first in the list.
            if (run.serial == s.serial && (!latest || run.ended > latest->ended))
                latest = &run;
        }
        list.append(QJsonObject{
            {QStringLiteral("serial"), s.serial},
            {QStringLiteral("location"), s.location},
            {QStringLiteral("user"), s.user},
            {QStringLiteral("latitude"), optionalNumber(parseLatitude(s.latitude))},
            {QStringLiteral("longitude"), optionalNumber(parseLongitude(s.longitude))},
            {QStringLiteral("altitude"), s.altitude.trimmed().isEmpty()
                                             ? QJsonValue(QJsonValue::Null)
                                             : QJsonValue(parseAltitude(s.altitude))},
            {QStringLiteral("interval_min"),
             s.intervalMinutes ? QJsonValue(*s.intervalMinutes) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("first"),
             s.records ? QJsonValue(isoTime(s.first)) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("last"), s.records ? QJsonValue(isoTime(s.last)) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("records"), s.records},
            {QStringLiteral("last_values"), lastValues},
            {QStringLiteral("last_collection"),
             latest ? QJsonValue(collectionObject(*latest)) : QJsonValue(QJsonValue::Null)},
        });
    }
    const QByteArray body = QJsonDocument(list).toJson(QJsonDocument::Compact) + '\n';
    const QByteArray tag = bodyTag(body);
    const WebResponse answer = tagged(jsonAnswer(200, body), tag);
    // Stored with its ETag and before the client's tag is tried, so a request answered with 304
    // fills the cache as well.
    if (m_cache)
        m_cache->insert(key, answer);
    if (tagMatches(request.ifNoneMatch, tag))
        return notModified(tag);
    return answer;
}

// Everything that can be refused from the path and query alone is refused before the archive is
// opened. Bounds of records are times, those of daily and monthly are days; the pair that is not
// used stays invalid.
WebResponse WebService::stationApi(const QString &serial, const QByteArray &what, const WebRequest &request)
{
    const bool records = what == "records" || what == "records.csv";
    const bool daily = what == "daily" || what == "daily.csv";
    const bool monthly = what == "monthly" || what == "monthly.csv";
    if (!records && !daily && !monthly)
        return apiNotFound(QStringLiteral("no existe esa dirección de la API"));
    const bool csv = what.endsWith(".csv");
    const QString kFrom = QStringLiteral("from"), kTo = QStringLiteral("to"),
                  kPoints = QStringLiteral("points");
    QHash<QString, QString> query;
    QStringList allowed{kFrom, kTo};
    // Only the JSON records can be thinned out; elsewhere points is an unknown parameter.
    if (records && !csv)
        allowed.append(kPoints);
    if (const std::optional<WebResponse> bad = readQuery(request.query, allowed, &query))
        return *bad;

    std::optional<WebResponse> bad;
    QDateTime fromTime, toTime;
    QDate fromDay, toDay;
    int points = 0;
    if (records) {
        const auto parseStart = [](const QString &t) { return periodBound(t, false); };
        const auto parseEnd = [](const QString &t) { return periodBound(t, true); };
        const QString form = QStringLiteral("AAAA-MM-DD o AAAA-MM-DDTHH:MM:SS");
        const std::optional<QDateTime> f = bound<QDateTime>(query, kFrom, parseStart, form, &bad);
        if (!f)
            return *bad;
        const std::optional<QDateTime> t = bound<QDateTime>(query, kTo, parseEnd, form, &bad);
        if (!t)
            return *bad;
        fromTime = *f;
        toTime = *t;
        if (query.contains(kPoints)) {
            static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
            const QString text = query.value(kPoints);
            // Six digits at most, so toInt() cannot overflow. Any other text counts as 0 and goes
            // through the same range check.
            points = digits.match(text).hasMatch() ? text.toInt() : 0;
            if (points < Archive::kMinPoints || points > Archive::kMaxPoints)
                return badRequest(
                    QStringLiteral("points va de %1 a %2").arg(Archive::kMinPoints).arg(Archive::kMaxPoints),
                    kPoints);
        }
    } else {
        const auto parse = [monthly](const QString &t) { return monthly ? monthBound(t) : dayBound(t); };
        const QString form = monthly ? QStringLiteral("AAAA-MM") : QStringLiteral("AAAA-MM-DD");
        const std::optional<QDate> f = bound<QDate>(query, kFrom, parse, form, &bad);
        if (!f)
            return *bad;
        const std::optional<QDate> t = bound<QDate>(query, kTo, parse, form, &bad);
        if (!t)
            return *bad;
        fromDay = *f;
        toDay = *t;
        // With an open end there is nothing to compare. The two bounds may be equal, and an end
        // exactly kMaxYears after the start is still accepted.
        if (fromDay.isValid() && toDay.isValid()) {
            if (fromDay > toDay)
                return badRequest(QStringLiteral("from es posterior a to"), kFrom);
            if (toDay > fromDay.addYears(kMaxYears))
                return badRequest(QStringLiteral("el periodo es de %1 años como mucho").arg(kMaxYears), kTo);
        }
    }
    // Only the order is checked here; the length of a records period can depend on the station's
    // last record, so stationAnswer() checks it.
    if (records && fromTime.isValid() && toTime.isValid() && fromTime > toTime)
        return badRequest(QStringLiteral("from es posterior a to"), kFrom);

    WebResponse failure;
    Archive *a = archive(&failure);
    if (!a)
        return failure;
    const ArchiveResult<std::optional<StationInfo>> found = a->station(serial);
    if (!found)
        return archiveFailed(found.error());
    if (!*found)
        return apiNotFound(QStringLiteral("el archivo histórico no tiene la estación %1").arg(serial));
    const StationInfo &station = **found;
    // The tag comes from the station's row and the request, not from the answer, so an unchanged
    // period costs one small query and no reading of records.
    const QByteArray tag = stationTag(station, request);
    if (tagMatches(request.ifNoneMatch, tag))
        return notModified(tag);
    // The tag leads the key, so a station that changed gets new keys; its old answers are never
    // found again and leave the cache by age. Path and query in full keep two requests apart even
    // if their shortened hashes were equal.
    const QByteArray key = tag + request.path + '?' + request.query;
    if (m_cache) {
        if (const std::optional<WebResponse> hit = m_cache->find(key))
            return *hit;
    }
    WebResponse answer = stationAnswer(serial, station, what, tag, fromTime, toTime, fromDay, toDay, points);
    // Errors are not stored: an archive that was down would otherwise go on failing from the cache
    // after its return.
    if (m_cache && answer.status == 200)
        m_cache->insert(key, answer);
    return answer;
}

// Reads and formats the data of a query that stationApi() has checked. The two times are taken by
// value because the default period is filled in here.
WebResponse WebService::stationAnswer(const QString &serial, const StationInfo &station,
                                      const QByteArray &what, const QByteArray &tag, QDateTime fromTime,
                                      QDateTime toTime, const QDate &fromDay, const QDate &toDay, int points)
{
    const bool records = what == "records" || what == "records.csv";
    const bool monthly = what == "monthly" || what == "monthly.csv";
    const bool csv = what.endsWith(".csv");
    const QString kFrom = QStringLiteral("from"), kTo = QStringLiteral("to"),
                  kPoints = QStringLiteral("points");
    WebResponse failure;
    // Normally the archive that stationApi() opened a moment ago.
    Archive *a = archive(&failure);
    if (!a)
        return failure;
    if (records) {
        // Without bounds, the seven days that end at the station's last record.
        constexpr qint64 kWeekS = 7 * 86400;
        if (!fromTime.isValid() && !toTime.isValid() && station.last.isValid()) {
            toTime = station.last;
            // Both ends count, hence the added second: a last record at 2024-05-08 12:00:00 gives
            // a start of 2024-05-01 12:00:01, which is 604800 seconds with both included.
            fromTime = toTime.addSecs(1 - kWeekS);
        } else if (!fromTime.isValid() && toTime.isValid()) {
            // With only an end given, the week before it. With only a start, the period stays open
            // and runs to the last record.
            fromTime = toTime.addSecs(1 - kWeekS);
        }
        // For an open end the last record stands in, for the length check and the file name; the
        // queries still get the open bound. A station without records may leave it invalid, and
        // then no length is checked.
        const QDateTime end = toTime.isValid() ? toTime : station.last;
        if (fromTime.isValid() && end.isValid() && end > fromTime.addYears(kMaxYears))
            return badRequest(QStringLiteral("el periodo es de %1 años como mucho").arg(kMaxYears), kTo);
        std::vector<Readings> rows;
        // Without records the archive is not asked, and the answer is an empty result with status
        // 200, not an error.
        if (station.records > 0) {
            if (points > 0) {
                ArchiveResult<std::vector<Readings>> reduced =
                    a->reducedReadings(serial, fromTime, toTime, points);
                if (!reduced)
                    return archiveFailed(reduced.error());
                rows = std::move(*reduced);
            } else {
                // Counted before reading, so a period that is too long is refused without loading
                // its rows into memory.
                const ArchiveResult<qint64> count = a->recordCount(serial, fromTime, toTime);
                if (!count)
                    return archiveFailed(count.error());
                if (*count > kMaxRecords)
                    return badRequest(QStringLiteral("el periodo tiene más de %1 registros: pida points o un "
                                                     "periodo más corto")
                                          .arg(kMaxRecords),
                                      csv ? kFrom : kPoints);
                ArchiveResult<std::vector<Readings>> all = a->readings(serial, fromTime, toTime);
                if (!all)
                    return archiveFailed(all.error());
                rows = std::move(*all);
            }
        }
        if (!csv)
            return tagged(jsonAnswer(200, tidyJson(rows)), tag);
        // The header is written even when no row follows, so an empty period is still a valid CSV
        // file.
        QByteArray text = tidyCsvHeader();
        for (const Readings &r : rows)
            text += tidyCsvLine(serial, r);
        // The file name carries the period asked for, with the station's first and last record in
        // place of open ends, for example 02080057_records_2024-05-01_2024-05-08.csv.
        const QDate first = fromTime.isValid() ? fromTime.date() : station.first.date();
        const QDate last = end.isValid() ? end.date() : first;
        return tagged(
            csvDownload(text, QStringLiteral("%1_records_%2_%3.csv")
                                  .arg(serial, first.toString(Qt::ISODate), last.toString(Qt::ISODate))),
            tag);
    }

    QByteArray body;
    QString fileName;
    if (monthly) {
        const ArchiveResult<std::vector<MonthlySummary>> months = a->monthlySummaries(serial, fromDay, toDay);
        if (!months)
            return archiveFailed(months.error());
        body = csv ? monthlyCsv(*months) : monthlyJson(*months);
        const QDate first = fromDay.isValid() ? fromDay : station.first.date();
        const QDate last = toDay.isValid() ? toDay : station.last.date();
        // Months are named without a day, as the query writes them:
        // 02080057_monthly_2024-01_2024-06.csv.
        fileName = QStringLiteral("%1_monthly_%2_%3.csv")
                       .arg(serial, first.toString(QStringLiteral("yyyy-MM")),
                            last.toString(QStringLiteral("yyyy-MM")));
    } else {
        const ArchiveResult<std::vector<DailySummary>> days = a->dailySummaries(serial, fromDay, toDay);
        if (!days)
            return archiveFailed(days.error());
        body = csv ? dailyCsv(*days) : dailyJson(*days);
        // An open end is named after the first or last day that has a summary; with no days at
        // all, after the station's own records.
        const QDate first =
            fromDay.isValid() ? fromDay : (days->empty() ? station.first.date() : days->front().date);
        const QDate last =
            toDay.isValid() ? toDay : (days->empty() ? station.last.date() : days->back().date);
        fileName = QStringLiteral("%1_daily_%2_%3.csv")
                       .arg(serial, first.toString(Qt::ISODate), last.toString(Qt::ISODate));
    }
    if (csv)
        return tagged(csvDownload(body, fileName), tag);
    // fileName is used by the CSV branch only. Both forms carry the tag computed before the data
    // was read.
    return tagged(jsonAnswer(200, body), tag);
}
