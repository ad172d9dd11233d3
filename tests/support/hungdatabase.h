// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A PostgreSQL server that takes the connection and never answers: a Unix socket in a folder of its own,
// listening, whose connections are never accepted. A client's start-up message waits for ever (up to its own
// connect timeout) until the test releases it, which resets every waiting connection.

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

class HungDatabase
{
public:
    HungDatabase()
    {
        if (!m_dir.isValid())
            return;
        const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral(".s.PGSQL.5432")));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(path.size()) >= sizeof(address.sun_path))
            return;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 ||
            ::listen(m_fd, 8) != 0)
            release();
    }
    ~HungDatabase() { release(); }
    HungDatabase(const HungDatabase &) = delete;
    HungDatabase &operator=(const HungDatabase &) = delete;

    bool listening() const { return m_fd >= 0; }
    // The archive setting that names it.
    QString url() const
    {
        return QStringLiteral("postgresql://telelog@%1/archivo")
            .arg(QString::fromLatin1(QUrl::toPercentEncoding(m_dir.path())));
    }
    // A client connected and waits for its answer.
    bool clientWaiting() const
    {
        pollfd p{m_fd, POLLIN, 0};
        return m_fd >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
    }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    QTemporaryDir m_dir;
    int m_fd = -1;
};
