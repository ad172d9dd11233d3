// SPDX-License-Identifier: GPL-3.0-or-later
#include "collectionschedule.h"

#include "platform/networkport.h"

namespace {

// The server a station's port is on: the host of a network address; the PC itself for a device.
QString serverOf(const QString &port)
{
    // A port that is no network address gives the empty string, so all local devices count as one
    // server. Lower case makes two spellings of one host the same key.
    const std::optional<NetworkPort> address = NetworkPort::parse(port);
    return address ? address->host.toLower() : QString();
}

} // namespace

CollectionSchedule::CollectionSchedule(const QList<StationEntry> &stations)
{
    QHash<QString, int> onServer;
    QHash<QString, int> serverIndex;
    for (const StationEntry &station : stations) {
        // A station with its own schedule takes no slot, so it does not shift the default times of
        // the others.
        if (station.schedule) {
            m_daily.insert(station.name, *station.schedule);
            continue;
        }
        const QString server = serverOf(station.port);
        if (!serverIndex.contains(server))
            serverIndex.insert(server, int(serverIndex.size()));
        const int k = onServer.value(server);
        onServer.insert(server, k + 1);
        // With slots 10 minutes apart, the first server's stations start at 04:00 and 04:10 and
        // the second server's first at 04:01. The remainder wraps past midnight: slot 120 of the
        // first server is minute 1440, so 00:00. The times follow list order, so reordering the
        // list moves them.
        const int minute =
            (kFirstDefaultMinute + k * kServerSpreadMinutes + serverIndex.value(server)) % (24 * 60);
        m_daily.insert(station.name, QTime(minute / 60, minute % 60));
    }
}

QTime CollectionSchedule::dailyTime(const QString &station) const
{
    return m_daily.value(station, QTime(kFirstDefaultMinute / 60, kFirstDefaultMinute % 60));
}

int CollectionSchedule::backoffMinutes(int failures)
{
    int minutes = kFirstBackoffMinutes;
    // Gives 5, 10, 20, 40 and 80 minutes, then 120 from the sixth failure on. Stopping at the cap
    // also keeps the doubling from overflowing after many failures.
    for (int i = 1; i < failures && minutes < kLongestBackoffMinutes; ++i)
        minutes *= 2;
    return std::min(minutes, kLongestBackoffMinutes);
}

void CollectionSchedule::resume(const QString &station, const LastRun &last)
{
    m_last.insert(station, last);
}

void CollectionSchedule::finished(const QString &station, const QDateTime &started, const QDateTime &ended,
                                  bool ok, bool interrupted)
{
    LastRun last;
    last.started = started;
    last.ended = ended;
    last.ok = ok;
    last.interrupted = interrupted;
    // An interrupted run clears the count like a good one, as it says nothing about the station.
    last.failures = ok || interrupted ? 0 : m_last.value(station).failures + 1;
    m_last.insert(station, last);
}

QDateTime CollectionSchedule::due(const QString &station, const QDateTime &now) const
{
    const auto it = m_last.constFind(station);
    if (it == m_last.constEnd() || !it->started.isValid() || it->interrupted)
        return now;
    if (!it->ok)
        return it->ended.addSecs(qint64(backoffMinutes(it->failures)) * 60);
    QDateTime next(it->started.date(), dailyTime(station), it->started.timeSpec());
    // With a daily time of 04:00, a run begun at 02:00 is followed by one at 04:00 that day; one
    // begun at 04:00 or later moves to the next day.
    if (next <= it->started)
        next = QDateTime(it->started.date().addDays(1), dailyTime(station), it->started.timeSpec());
    return next;
}
