// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <linux/fs.h>
#endif
#else
#include <QSaveFile>
#endif

namespace {

// A symbolic link that leads to another forms a chain; the host gives up on longer ones too.
constexpr int kMaxLinks = 40;

QString reason(int error, const QString &operation)
{
    const bool reading = operation == QLatin1String("leer");
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("no queda espacio en el disco");
    case EFBIG:
        return QStringLiteral("el archivo supera el tamaño que admite el sistema");
    case EROFS:
        return QStringLiteral("el sistema de archivos es de solo lectura");
    case EACCES:
    case EPERM:
        return reading ? QStringLiteral("el usuario no tiene permiso para leerlo")
                       : QStringLiteral("el usuario no tiene permiso para escribir en esa carpeta");
    case EISDIR:
        return QStringLiteral("es una carpeta");
    case ENOENT:
        return operation == QLatin1String("escribir") ? QStringLiteral("la carpeta no existe")
                                                      : QStringLiteral("no existe");
    case ENOTDIR:
        return QStringLiteral("una parte de la ruta no es una carpeta");
    case ENAMETOOLONG:
        return QStringLiteral("el nombre es demasiado largo");
    case ELOOP:
        return QStringLiteral("demasiados enlaces simbólicos en la ruta");
    case EIO:
        return QStringLiteral("error de entrada y salida del disco");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("el archivo está en uso");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("demasiados archivos abiertos");
    default:
        return {};
    }
}

QString hostWords(int error)
{
    return QString::fromLocal8Bit(std::generic_category().message(error));
}

void setError(QString *error, const QString &operation, const QString &path, int number)
{
    if (error)
        *error = HostFiles::failure(operation, path, number);
}

const QString kRead = QStringLiteral("leer");
const QString kWrite = QStringLiteral("escribir");

#ifdef Q_OS_UNIX

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Where a write to path ends up: the file its chain of symbolic links leads to, existing or not.
QString finalTarget(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < kMaxLinks && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

bool writeFully(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

// A file of its own beside target, holding bytes and flushed to the disk; its path, or an empty string with
// errno set. mode: the permissions it takes (the host's mask applies unless exact).
QString writeBeside(const QString &target, const QByteArray &bytes, mode_t mode, bool exactMode)
{
    const QFileInfo info(target);
    const QString folder = info.path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString temp =
            QDir(folder).filePath(QStringLiteral(".%1.%2")
                                      .arg(info.fileName())
                                      .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        const int fd = ::open(encoded(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const bool ok = (!exactMode || ::fchmod(fd, mode) == 0) && writeFully(fd, bytes) && ::fsync(fd) == 0;
        const int failure = errno;
        if (::close(fd) != 0 && ok) {
            const int closing = errno;
            ::unlink(encoded(temp).constData());
            errno = closing;
            return {};
        }
        if (!ok) {
            ::unlink(encoded(temp).constData());
            errno = failure;
            return {};
        }
        return temp;
    }
    errno = EEXIST;
    return {};
}

// Gives temp the name target unless something has that name already: a hard link where the file system has
// them, otherwise a rename that refuses to replace. 0, or the host's error number (EEXIST: the name is
// taken).
int takeName(const QString &temp, const QString &target)
{
    const QByteArray from = encoded(temp);
    const QByteArray to = encoded(target);
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    int error = errno;
#if defined(Q_OS_LINUX) && defined(SYS_renameat2) && defined(RENAME_NOREPLACE)
    // FAT file systems (memory sticks) have no hard links.
    if (error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS) {
        if (::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(),
                      RENAME_NOREPLACE) == 0)
            return 0;
        error = errno;
    }
#endif
    ::unlink(from.constData());
    return error;
}

void syncFolder(const QString &path)
{
    const int fd = ::open(encoded(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

#endif

} // namespace

QString HostFiles::failure(const QString &operation, const QString &path, int error)
{
    const QString why = reason(error, operation);
    if (why.isEmpty())
        return QStringLiteral("no se puede %1 %2 (%3)").arg(operation, path, hostWords(error));
    return QStringLiteral("no se puede %1 %2: %3 (%4)").arg(operation, path, why, hostWords(error));
}

QString HostFiles::resolvedPath(const QString &path)
{
    QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    for (int depth = 0; depth < kMaxLinks && info.isSymLink(); ++depth) {
        QFileInfo target(info.symLinkTarget());
        info.setFile(QDir::cleanPath(target.absoluteFilePath()));
    }
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    return QDir::cleanPath((folder.isEmpty() ? info.path() : folder) + u'/' + info.fileName());
}

#ifdef Q_OS_UNIX

std::optional<QByteArray> HostFiles::readPrefix(const QString &path, qint64 maxBytes, QString *error)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, kRead, path, errno);
        return std::nullopt;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        setError(error, kRead, path, EISDIR);
        return std::nullopt;
    }
    QByteArray bytes;
    const qint64 limit = qMax<qint64>(0, maxBytes);
    bytes.resize(qsizetype(qMin<qint64>(limit, st.st_size > 0 ? st.st_size : 65536)));
    qint64 done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done >= limit)
                break;
            bytes.resize(qsizetype(qMin<qint64>(limit, qMax<qint64>(done * 2, 65536))));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int failure = errno;
            ::close(fd);
            setError(error, kRead, path, failure);
            return std::nullopt;
        }
        if (n == 0)
            break;
        done += n;
    }
    ::close(fd);
    bytes.resize(qsizetype(done));
    return bytes;
}

bool HostFiles::writeAll(const QString &path, const QByteArray &bytes, QString *error)
{
    const QString target = finalTarget(path);
    struct stat st
    {
    };
    const bool exists = ::stat(encoded(target).constData(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        setError(error, kWrite, path, EISDIR);
        return false;
    }
    // The rename would replace a file its owner made read-only to keep it.
    if (exists && ::access(encoded(target).constData(), W_OK) != 0) {
        const int refused = errno;
        if (refused != EACCES)
            setError(error, kWrite, path, refused);
        else if (error)
            *error = QStringLiteral("no se puede escribir %1: el archivo es de solo lectura (%2)")
                         .arg(path, hostWords(refused));
        return false;
    }
    // A file replaced keeps its permissions; a new one gets the host's usual ones.
    const QString temp = writeBeside(target, bytes, exists ? (st.st_mode & 07777) : 0666, exists);
    if (temp.isEmpty()) {
        setError(error, kWrite, path, errno);
        return false;
    }
    if (::rename(encoded(temp).constData(), encoded(target).constData()) != 0) {
        const int failure = errno;
        ::unlink(encoded(temp).constData());
        setError(error, kWrite, path, failure);
        return false;
    }
    syncFolder(target);
    return true;
}

Files::NewFile HostFiles::writeNew(const QString &path, const QByteArray &bytes, QString *error)
{
    struct stat st
    {
    };
    // A link of that name counts as taken, wherever it leads.
    if (::lstat(encoded(path).constData(), &st) == 0)
        return NewFile::NameTaken;
    const QString temp = writeBeside(path, bytes, 0666, false);
    if (temp.isEmpty()) {
        setError(error, kWrite, path, errno);
        return NewFile::Failed;
    }
    const int taken = takeName(temp, path);
    if (taken == EEXIST)
        return NewFile::NameTaken;
    if (taken != 0) {
        setError(error, kWrite, path, taken);
        return NewFile::Failed;
    }
    syncFolder(path);
    return NewFile::Written;
}

bool HostFiles::makeFolders(const QString &path, QString *error)
{
    // Each missing folder from the top down, so that the host's reason names the one that failed.
    const QString clean = QDir::cleanPath(path);
    qsizetype at = clean.startsWith(u'/') ? 1 : 0;
    while (at <= clean.size()) {
        qsizetype next = clean.indexOf(u'/', at);
        if (next < 0)
            next = clean.size();
        const QString part = clean.left(next);
        struct stat st
        {
        };
        if (::stat(encoded(part).constData(), &st) != 0) {
            if (::mkdir(encoded(part).constData(), 0777) != 0 && errno != EEXIST) {
                setError(error, QStringLiteral("crear la carpeta"), part, errno);
                return false;
            }
        } else if (!S_ISDIR(st.st_mode)) {
            setError(error, QStringLiteral("crear la carpeta"), part, ENOTDIR);
            return false;
        }
        at = next + 1;
    }
    return true;
}

bool HostFiles::remove(const QString &path, QString *error)
{
    if (::unlink(encoded(path).constData()) == 0)
        return true;
    setError(error, QStringLiteral("borrar"), path, errno);
    return false;
}

bool HostFiles::sameFile(const QString &a, const QString &b) const
{
    struct stat sa
    {
    };
    struct stat sb
    {
    };
    if (::stat(encoded(a).constData(), &sa) == 0 && ::stat(encoded(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return resolvedPath(a) == resolvedPath(b);
}

#else

std::optional<QByteArray> HostFiles::readPrefix(const QString &path, qint64 maxBytes, QString *error)
{
    if (QFileInfo(path).isDir()) {
        setError(error, kRead, path, EISDIR);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("no se puede leer %1 (%2)").arg(path, file.errorString());
        return std::nullopt;
    }
    QByteArray bytes = file.read(qMax<qint64>(0, maxBytes));
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("no se puede leer %1 (%2)").arg(path, file.errorString());
        return std::nullopt;
    }
    return bytes;
}

bool HostFiles::writeAll(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("no se puede escribir %1 (%2)").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

Files::NewFile HostFiles::writeNew(const QString &path, const QByteArray &bytes, QString *error)
{
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return NewFile::NameTaken;
    const QString temp =
        path + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    if (!writeAll(temp, bytes, error))
        return NewFile::Failed;
    // A rename never replaces an existing file here.
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        return QFileInfo::exists(path) ? NewFile::NameTaken : NewFile::Failed;
    }
    return NewFile::Written;
}

bool HostFiles::makeFolders(const QString &path, QString *error)
{
    if (QDir().mkpath(path))
        return true;
    if (error)
        *error = QStringLiteral("no se puede crear la carpeta %1").arg(path);
    return false;
}

bool HostFiles::remove(const QString &path, QString *error)
{
    QFile file(path);
    if (file.remove())
        return true;
    if (error)
        *error = QStringLiteral("no se puede borrar %1 (%2)").arg(path, file.errorString());
    return false;
}

bool HostFiles::sameFile(const QString &a, const QString &b) const
{
    return resolvedPath(a).compare(resolvedPath(b), Qt::CaseInsensitive) == 0;
}

#endif
