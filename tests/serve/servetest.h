// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the web service's tests share: `telelog-cli serve` started as a service manager starts it, on a free
// loopback port, and a client that speaks plain HTTP/1.1 on a socket of its own, so that a test can send
// exactly the bytes it means, well formed or not.

#include "cliprocess.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

struct HttpAnswer
{
    int status = 0;                        // 0: no whole answer came
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// Reads one answer from the socket: its head, then as many bytes as its length says.
inline HttpAnswer readAnswer(QTcpSocket &socket, int timeoutMs = 10000)
{
    HttpAnswer a;
    QByteArray data;
    QElapsedTimer waited;
    waited.start();
    qsizetype headEnd = -1;
    qint64 length = -1;
    while (waited.elapsed() < timeoutMs) {
        if (headEnd < 0) {
            headEnd = data.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                const QList<QByteArray> lines = data.left(headEnd).split('\n');
                const QList<QByteArray> status = lines.first().trimmed().split(' ');
                a.status = status.size() >= 2 ? status[1].toInt() : -1;
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon > 0)
                        a.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                         lines[i].mid(colon + 1).trimmed());
                }
                length = a.status == 304 ? 0 : a.header("content-length").toLongLong();
                data = data.mid(headEnd + 4);
            }
        }
        if (headEnd >= 0 && data.size() >= length) {
            a.body = data.left(length);
            return a;
        }
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(100)) {
            if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
                break;
            continue;
        }
        data += socket.readAll();
    }
    a.status = 0;
    return a;
}

inline QByteArray requestText(const QByteArray &path, const QList<QByteArray> &headers = {},
                              const QByteArray &method = "GET")
{
    QByteArray text = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray &h : headers)
        text += h + "\r\n";
    return text + "\r\n";
}

// One request on a connection of its own.
inline HttpAnswer httpGet(quint16 port, const QByteArray &path, const QList<QByteArray> &headers = {},
                          const QByteArray &method = "GET")
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(requestText(path, headers, method));
    return readAnswer(socket);
}

// Whether the server ends the connection within timeoutMs; what it sent before is in *received.
inline bool closedByServer(QTcpSocket &socket, int timeoutMs, QByteArray *received = nullptr)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            if (received)
                *received += socket.readAll();
            return true;
        }
        socket.waitForReadyRead(50);
        const QByteArray got = socket.readAll();
        if (received)
            *received += got;
    }
    return socket.state() == QAbstractSocket::UnconnectedState;
}

// telelog-cli serve on 127.0.0.1 and a port of the kernel's choosing, over the archive at url. Its standard
// error goes to a file, as to a journal: a pipe the test did not drain would stop the service at its first
// full buffer of log lines.
class ServeProcess
{
public:
    ~ServeProcess() { stop(); }

    bool start(const QString &url, const QStringList &extra = {})
    {
        stop();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TELELOG_ARCHIVE"), url);
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("serve.log")));
        m_process.start(
            CliProcess::program(),
            QStringList{QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} +
                extra);
        if (!m_process.waitForStarted(5000))
            return false;
        static const QRegularExpression form(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/ sirve "));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000 && m_process.state() == QProcess::Running) {
            const QRegularExpressionMatch m = form.match(QString::fromUtf8(log()));
            if (m.hasMatch()) {
                m_port = quint16(m.captured(1).toUInt());
                return true;
            }
            m_process.waitForFinished(20);
        }
        return false;
    }

    // SIGTERM, as a service manager stops it; its exit status, -1 when it did not end by itself.
    int stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return -1;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
            return -1;
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    quint16 port() const { return m_port; }
    bool running() const { return m_process.state() == QProcess::Running; }
    QByteArray log() const
    {
        QFile file(m_dir.filePath(QStringLiteral("serve.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The program's resident memory in KiB, from the kernel's account of it.
    qint64 residentKiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
        return -1;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
