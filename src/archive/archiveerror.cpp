// SPDX-License-Identifier: GPL-3.0-or-later
#include "archiveerror.h"

#include <QSqlError>

namespace {

// Other breaks out of the switch to the general sentence at the end. With no default label, a
// compiler that checks enum switches can point out a new kind that has no sentence here. The
// sentences carry no final full stop because text() may append a colon and the detail.
QString kindSentence(ArchiveError::Kind kind)
{
    switch (kind) {
    case ArchiveError::Kind::Locked:
        return QStringLiteral("el archivo histórico está bloqueado por otro programa");
    case ArchiveError::Kind::Full:
        return QStringLiteral("no queda espacio para el archivo histórico");
    case ArchiveError::Kind::ReadOnly:
        return QStringLiteral("el archivo histórico no admite escritura");
    case ArchiveError::Kind::Damaged:
        return QStringLiteral("el archivo histórico está dañado");
    case ArchiveError::Kind::Unreachable:
        return QStringLiteral("no se puede conectar con el archivo histórico");
    case ArchiveError::Kind::LoginRefused:
        return QStringLiteral("el servidor del archivo histórico rechazó el usuario o la contraseña");
    case ArchiveError::Kind::Missing:
        return QStringLiteral("no existe el archivo histórico");
    case ArchiveError::Kind::NotAnArchive:
        return QStringLiteral("no es un archivo histórico de TeleLog");
    case ArchiveError::Kind::NewerSchema:
        return QStringLiteral("el archivo histórico es de una versión más nueva del programa");
    case ArchiveError::Kind::OlderSchema:
        return QStringLiteral("el archivo histórico tiene un esquema anterior; póngalo al día una vez con "
                              "telelog-cli archive stats");
    case ArchiveError::Kind::TimedOut:
        return QStringLiteral("el archivo histórico no respondió dentro del tiempo límite");
    case ArchiveError::Kind::Stopped:
        return QStringLiteral("detenido; el archivo histórico quedó como estaba");
    case ArchiveError::Kind::Other:
        break;
    }
    return QStringLiteral("falló el archivo histórico");
}

// The database's words: its own message, else the driver's.
QString wordsOf(const QSqlError &error)
{
    const QString database = error.databaseText().trimmed();
    // Trimming comes before the test, so a database message of nothing but blanks also gives way
    // to the driver's.
    return database.isEmpty() ? error.driverText().trimmed() : database;
}

// One phrase found is enough, whatever its case. A caller that needs two things named together
// joins two calls with &&.
bool mentions(const QString &text, std::initializer_list<const char *> phrases)
{
    for (const char *phrase : phrases) {
        if (text.contains(QLatin1String(phrase), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

QString ArchiveError::text() const
{
    // A sentence of its own changes only what a person reads; kind stays as set for code that acts
    // on it. It is not folded as the detail is, so whoever sets it must keep it to one line.
    const QString head = sentence.isEmpty() ? kindSentence(kind) : sentence;
    // The server's message may run over several lines (a detail, a hint, libpq's own explanation).
    const QString words = detail.simplified();
    return words.isEmpty() ? head : head + QStringLiteral(": ") + words;
}

// The first match decides, so the order of the tests matters: the stop request outranks whatever
// the database reported, then SQLite is told apart by result number and PostgreSQL by SQLSTATE,
// single codes or whole classes by prefix.
ArchiveError archiveErrorOf(const QSqlError &error, bool postgres, bool stopRequested, bool connectionOpen)
{
    using Kind = ArchiveError::Kind;
    // A statement cut short by a stop says only that: the database's words would add nothing.
    if (stopRequested)
        return ArchiveError::of(Kind::Stopped);
    const QString words = wordsOf(error);
    const QString code = error.nativeErrorCode();
    if (!postgres) {
        // SQLite's result code, its extended part set aside.
        switch (code.toInt() & 0xFF) {
        case 5: // SQLITE_BUSY
        case 6: // SQLITE_LOCKED
            return ArchiveError::of(Kind::Locked, words);
        case 8: // SQLITE_READONLY
            return ArchiveError::of(Kind::ReadOnly, words);
        case 11: // SQLITE_CORRUPT
            return ArchiveError::of(Kind::Damaged, words);
        case 13: // SQLITE_FULL
            return ArchiveError::of(Kind::Full, words);
        case 26: // SQLITE_NOTADB
            return ArchiveError::of(Kind::NotAnArchive, words);
        default:
            return ArchiveError::of(Kind::Other, words);
        }
    }
    // A cancelled statement can be read as a timeout here only because a requested stop has
    // already returned above.
    if (code == QLatin1String("57014"))
        return ArchiveError::of(Kind::TimedOut, words);
    // Lock not available and deadlock detected: in both the statement lost out to another
    // session's locks.
    if (code == QLatin1String("55P03") || code == QLatin1String("40P01"))
        return ArchiveError::of(Kind::Locked, words);
    if (code == QLatin1String("53100"))
        return ArchiveError::of(Kind::Full, words);
    // A write in a read-only transaction, and a privilege the user lacks.
    if (code == QLatin1String("25006") || code == QLatin1String("42501"))
        return ArchiveError::of(Kind::ReadOnly, words);
    if (code.startsWith(QLatin1String("28")))
        return ArchiveError::of(Kind::LoginRefused, words);
    if (code == QLatin1String("3D000"))
        return ArchiveError::of(Kind::Missing, words);
    // The whole internal-error class counts as damage, the general XX000 as well as XX001 for
    // corrupted data.
    if (code.startsWith(QLatin1String("XX")))
        return ArchiveError::of(Kind::Damaged, words);
    // The connection's state is asked last, so a code recognised above keeps its kind even when
    // the connection has closed too. 57P covers a server that is shutting down or starting up.
    if (code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P")) || !connectionOpen)
        return ArchiveError::of(Kind::Unreachable, words);
    return ArchiveError::of(Kind::Other, words);
}

ArchiveError openErrorOf(const QSqlError &error, bool postgres)
{
    using Kind = ArchiveError::Kind;
    const QString words = wordsOf(error);
    if (!postgres) {
        // No stop is passed on, as this function is not told of one; the last argument has no
        // effect on the SQLite branch. Code 14 would come back as Other, hence the test that
        // follows.
        const ArchiveError e = archiveErrorOf(error, false, false, false);
        // SQLITE_CANTOPEN (14): the folder or the file may not be opened as asked.
        if ((error.nativeErrorCode().toInt() & 0xFF) == 14)
            return ArchiveError::of(Kind::ReadOnly, words);
        return e;
    }
    // A refused connection carries no SQLSTATE: libpq's message, in English or in the language of its
    // translation, is all there is.
    if (mentions(words, {"password authentication failed", "no password supplied", "authentication failed",
                         "autentificación", "autenticación", "no se entregó una contraseña"}))
        return ArchiveError::of(Kind::LoginRefused, words);
    // Both groups must match: a message that a role does not exist names no database and falls
    // through to Unreachable.
    if (mentions(words, {"does not exist", "no existe"}) && mentions(words, {"database", "base de datos"}))
        return ArchiveError::of(Kind::Missing, words);
    return ArchiveError::of(Kind::Unreachable, words);
}
