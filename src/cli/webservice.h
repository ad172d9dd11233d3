// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archive.h"
#include "platform/webexchange.h"

#include <QHash>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

// Answers already made, shared by the workers. An answer is keyed by what it was made from (the station's
// records and configuration as the stations table gives them, and the request), so it is used again only
// while the archive holds just that: a hundred browsers on the same station cost one query each, not the
// period's. The oldest answers go first once the cache holds maxBytes.
class WebAnswerCache
{
public:
    explicit WebAnswerCache(qsizetype maxBytes = 32 * 1024 * 1024) : m_maxBytes(maxBytes) {}

    std::optional<WebResponse> find(const QByteArray &key);
    void insert(const QByteArray &key, const WebResponse &response);

private:
    std::mutex m_mutex;
    QHash<QByteArray, WebResponse> m_answers;
    std::deque<QByteArray> m_order;
    qsizetype m_bytes = 0;
    qsizetype m_maxBytes;
};

// What `telelog-cli serve` answers: the pages built into the program and the JSON API over the archive. One
// object per worker thread, with its own connection to the archive, opened when first needed and opened
// again after a failure; the archive is only ever read.
class WebService : public WebHandler
{
public:
    // A period of records asked without points may hold at most this many: beyond it the answer would not
    // fit a browser's memory, and points (or a shorter period) is asked for.
    static constexpr qint64 kMaxRecords = 200000;
    static constexpr int kMaxYears = 20;

    // cache may be null: every answer is then made anew.
    WebService(const ArchiveTarget &target, const ArchiveLimits &limits,
               std::shared_ptr<WebAnswerCache> cache = {});
    ~WebService() override;

    WebResponse handle(const WebRequest &request) override;

private:
    WebResponse route(const WebRequest &request);
    WebResponse stationList(const WebRequest &request);
    WebResponse stationApi(const QString &serial, const QByteArray &what, const WebRequest &request);
    // The answer of a request checked in full, of a station the archive holds.
    WebResponse stationAnswer(const QString &serial, const StationInfo &station, const QByteArray &what,
                              const QByteArray &tag, QDateTime fromTime, QDateTime toTime,
                              const QDate &fromDay, const QDate &toDay, int points);
    Archive *archive(WebResponse *failure);
    WebResponse archiveFailed(const ArchiveError &error);

    ArchiveTarget m_target;
    ArchiveLimits m_limits;
    std::shared_ptr<WebAnswerCache> m_cache;
    std::unique_ptr<Archive> m_archive;
};
