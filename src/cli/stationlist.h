// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <optional>

// One station of the collector's list, as the operator wrote it.
struct StationEntry
{
    QString name; // the section's name
    int line = 0; // the line of the section's heading
    QString port; // a device path or a network address
    int portLine = 0;
    // The daily time of day to collect it at; missing: a time of its own.
    std::optional<QTime> schedule;
    // Beyond this many seconds of drift, the logger's clock is set after a good download; missing: never.
    std::optional<int> setClockSeconds;
};

struct StationList
{
    QList<StationEntry> stations;
    // One "line N: what" per fault, in the order of the file; empty when the list can be used.
    QStringList errors;
};

// The collector's station list: an INI file, one section per station named by its heading, each with the
// keys port (required), schedule (HH:MM) and set_clock (seconds). A line that starts with ";" or "#" is a
// comment. An unknown key, a key outside a section or given twice, a section without a port, a bad time or
// number, a port that is no good network address, two sections of one name, and two sections with one port
// (as samePort tells) are each refused with their line.
StationList parseStationList(const QByteArray &text,
                             const std::function<bool(const QString &, const QString &)> &samePort);
