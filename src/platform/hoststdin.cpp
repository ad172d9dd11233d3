// SPDX-License-Identifier: GPL-3.0-or-later
#include "hoststdin.h"

#include <cerrno>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

std::optional<QByteArray> readStandardInput(qint64 maxBytes, QString *error)
{
    constexpr int kStdin = 0;
#ifndef Q_OS_WIN
    // A descriptor inherited in non-blocking mode would end the input at the first empty read.
    const int flags = fcntl(kStdin, F_GETFL);
    if (flags != -1 && (flags & O_NONBLOCK))
        fcntl(kStdin, F_SETFL, flags & ~O_NONBLOCK);
#endif
    QByteArray bytes;
    char chunk[64 * 1024];
    for (;;) {
#ifdef Q_OS_WIN
        const int got = _read(kStdin, chunk, sizeof chunk);
#else
        const ssize_t got = ::read(kStdin, chunk, sizeof chunk);
#endif
        if (got == 0)
            return bytes;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = qt_error_string(errno);
            return std::nullopt;
        }
        if (bytes.size() + got > maxBytes) {
            if (error)
                *error = QStringLiteral("more than %1 bytes").arg(maxBytes);
            return std::nullopt;
        }
        bytes.append(chunk, got);
    }
}
