// SPDX-License-Identifier: GPL-3.0-or-later
#include "ser2netprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

QString Ser2netProcess::program()
{
    // /usr/sbin is not on every user's PATH.
    const QString found = QStandardPaths::findExecutable(
        QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    return found.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("ser2net")) : found;
}

QString Ser2netProcess::configuration(const QString &device, Mode mode, const QString &host, quint16 port)
{
    const QString accepter =
        mode == Mode::Rfc2217 ? QStringLiteral("telnet(rfc2217),tcp,%1,%2") : QStringLiteral("tcp,%1,%2");
    // No character delay: the server sends each block on at once instead of waiting for more bytes.
    return QStringLiteral("%YAML 1.1\n"
                          "---\n"
                          "connection: &logger\n"
                          "    accepter: %1\n"
                          "    connector: serialdev,%2,19200n81,local\n"
                          "    options:\n"
                          "      chardelay: false\n")
        .arg(accepter.arg(host).arg(port), device);
}

quint16 Ser2netProcess::freePort(const QString &host)
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(host), 0))
        return 0;
    return probe.serverPort();
}

bool Ser2netProcess::listening(quint16 port)
{
    // Each line of the tables: "sl local_address rem_address st ...", the port in hexadecimal after the
    // address and 0A for a listening socket.
    const QString wanted = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QString &table : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 3 && fields.at(3) == "0A" &&
                QString::fromLatin1(fields.at(1)).endsWith(wanted))
                return true;
        }
    }
    return false;
}

Ser2netProcess::Ser2netProcess(const QString &device, Mode mode, const QString &host)
    : m_mode(mode), m_host(host)
{
    const QString ser2net = program();
    if (ser2net.isEmpty() || !m_dir.isValid())
        return;
    const QString config = m_dir.filePath(QStringLiteral("ser2net.yaml"));
    // Another program may take the free port before ser2net does: then another one is tried.
    for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
        const quint16 port = freePort(host);
        QFile file(config);
        if (port == 0 || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.write(configuration(device, mode, host, port).toUtf8());
        file.close();
        // In the foreground, its log on standard output, and no UUCP lock files for the device.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(ser2net, {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-u"),
                                  QStringLiteral("-c"), config});
        if (!m_process.waitForStarted(5000))
            return;
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running && !listening(port))
            QThread::msleep(10);
        if (m_process.state() == QProcess::Running && listening(port))
            m_port = port;
        else
            stop();
    }
}

Ser2netProcess::~Ser2netProcess()
{
    stop();
}

QString Ser2netProcess::url() const
{
    const QString shownHost = m_host.contains(u':') ? u'[' + m_host + u']' : m_host;
    return QStringLiteral("%1://%2:%3")
        .arg(m_mode == Mode::Rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp"), shownHost)
        .arg(m_port);
}

void Ser2netProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

void Ser2netProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(2000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QString Ser2netProcess::log()
{
    m_log += QString::fromLocal8Bit(m_process.readAll());
    return m_log;
}
