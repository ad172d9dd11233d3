// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A folder of its own small file system, mounted for a test and removed with it: a full disk, or a folder
// that even the superuser cannot write once it is made read-only. Mounting needs the superuser.

#include <QProcess>
#include <QString>
#include <QStringList>

class TmpfsMount
{
public:
    explicit TmpfsMount(const QString &dir, const QString &size = QStringLiteral("64k")) : m_dir(dir)
    {
        m_mounted = QProcess::execute(QStringLiteral("mount"),
                                      {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                       QStringLiteral("size=") + size, QStringLiteral("tmpfs"), dir}) == 0;
    }
    ~TmpfsMount()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_dir});
    }
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool mounted() const { return m_mounted; }
    bool makeReadOnly()
    {
        return QProcess::execute(QStringLiteral("mount"),
                                 {QStringLiteral("-o"), QStringLiteral("remount,ro"), m_dir}) == 0;
    }

private:
    QString m_dir;
    bool m_mounted = false;
};
