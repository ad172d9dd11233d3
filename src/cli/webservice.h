// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archive.h"
#include "platform/webexchange.h"

#include <memory>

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

    WebService(const ArchiveTarget &target, const ArchiveLimits &limits);
    ~WebService() override;

    WebResponse handle(const WebRequest &request) override;

private:
    WebResponse route(const WebRequest &request);
    WebResponse stationApi(const QString &serial, const QByteArray &what, const WebRequest &request);
    Archive *archive(WebResponse *failure);
    WebResponse archiveFailed(const ArchiveError &error);

    ArchiveTarget m_target;
    ArchiveLimits m_limits;
    std::unique_ptr<Archive> m_archive;
};
