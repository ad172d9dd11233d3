// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

class QSqlError;

// Why the archive failed, as a kind a program can act on and one line that a person reads: the program's own
// Spanish sentence for the kind, then the database's own words (or the path) after a colon.
struct ArchiveError
{
    enum class Kind
    {
        Locked,       // another program holds the lock the statement waited for, past the limit
        Full,         // no space left for the archive
        ReadOnly,     // the file, the folder or the server's user may not be written
        Damaged,      // a page of the SQLite file cannot be read as what it should hold
        Unreachable,  // the server cannot be reached, or the connection broke
        LoginRefused, // the server refused the user or the password
        Missing,      // no archive where the setting points (readers never create one)
        NotAnArchive, // a file or database that holds something else
        NewerSchema,  // written by a newer version of the program
        OlderSchema,  // of an older schema, which a reader that must not write cannot bring forward
        TimedOut,     // a statement ran past its limit
        Stopped,      // a stop was requested; what the operation had written is rolled back
        Other,
    };

    Kind kind = Kind::Other;
    QString detail;
    // A sentence of its own in place of the kind's, for a failure that the kinds do not name well.
    QString sentence;

    // One line, never more: the sentence, ": " and the detail with its line breaks folded.
    QString text() const;

    static ArchiveError of(Kind kind, const QString &detail = {}) { return {kind, detail, {}}; }
};

// The kind a database error stands for. stopRequested tells a cancelled statement (PostgreSQL's 57014) of a
// stop from one that hit its time limit; connectionOpen tells a broken connection from a refused statement.
ArchiveError archiveErrorOf(const QSqlError &error, bool postgres, bool stopRequested, bool connectionOpen);

// The kind of a connection that could not be opened.
ArchiveError openErrorOf(const QSqlError &error, bool postgres);

// A value, or why the archive could not give it.
template <typename T> class ArchiveResult
{
public:
    ArchiveResult(T value) : m_value(std::move(value)) {}
    ArchiveResult(ArchiveError error) : m_value(std::move(error)) {}

    explicit operator bool() const { return std::holds_alternative<T>(m_value); }
    T &operator*() { return std::get<T>(m_value); }
    const T &operator*() const { return std::get<T>(m_value); }
    T *operator->() { return &std::get<T>(m_value); }
    const T *operator->() const { return &std::get<T>(m_value); }
    // Why there is no value; an empty error when there is one.
    const ArchiveError &error() const
    {
        static const ArchiveError none;
        const ArchiveError *e = std::get_if<ArchiveError>(&m_value);
        return e ? *e : none;
    }

private:
    std::variant<T, ArchiveError> m_value;
};
