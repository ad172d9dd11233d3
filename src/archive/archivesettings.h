// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// Where the archive lives: a SQLite file on this PC, or a PostgreSQL server that a network of stations
// shares.
struct ArchiveTarget
{
    enum class Kind
    {
        Sqlite,
        Postgres
    };
    Kind kind = Kind::Sqlite;
    QString sqlitePath;
    // PostgreSQL: the password is never part of the target; libpq reads ~/.pgpass or PGPASSWORD itself.
    QString user;
    QString host; // empty: libpq's default socket; a path starting with "/" is a socket folder
    int port = 0; // 0: libpq's default
    QString database;

    // The target as a trace or an error message may show it.
    QString display() const;
};

// The archive setting as the window and the command line read it.
struct ArchiveSettings
{
    bool enabled = true; // "archive/enabled": the window's way to turn archiving off
    QString url;         // "archive/url", or TELELOG_ARCHIVE when that is set; empty: the default SQLite file
};

// ~/.local/share/TeleLog/archive.sqlite: the window's application data folder, shared by the command line.
QString defaultArchivePath();

// ~/.local/share/TeleLog/estaciones: where the collector keeps each station's files unless told otherwise.
QString defaultStationsRoot();

// ~/.config/TeleLog/telelog.ini.
QString defaultSettingsPath();

// The INI file at iniPath (missing: defaults) with the environment's TELELOG_ARCHIVE, when not empty, in
// place of "archive/url".
ArchiveSettings readArchiveSettings(const QString &iniPath, const QString &environmentUrl);

// An empty url is the default SQLite file; "sqlite:PATH" or a plain path is a SQLite file;
// "postgresql://[user@][host][:port]/database" (or "postgres://") a server. A url that carries a password is
// refused, so that the secret never sits in a settings file or a trace. nullopt with *error when not valid.
std::optional<ArchiveTarget> parseArchiveUrl(const QString &url, QString *error);
