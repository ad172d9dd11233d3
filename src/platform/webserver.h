// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "webexchange.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QPointer>

#include <functional>
#include <memory>

class QTcpServer;
class WebConnection;
class WebListener;
class WebWorkers;

// What the service holds for others at most; the README states the figures.
struct WebServerLimits
{
    // Open connections. A client that comes beyond it takes the place of the connection idle the longest.
    int maxConnections = 1024;
    // A connection that neither sends nor reads for this long is closed.
    int idleTimeoutMs = 15000;
    // Threads that answer requests, each with its handler (and its own connection to the archive).
    int workers = 4;
    // Requests waiting for a worker; one beyond them is answered 503 at once.
    int queuedRequests = 512;
    // Requests a client may send ahead on one connection before the first is answered.
    int pipelined = 16;
    // What one connection may have sent that is not yet a whole request; beyond it the socket stops reading.
    qint64 readBuffer = 64 * 1024;
};

// HTTP/1.1 on the host's sockets, through Qt's HTTP server: requests are read and parsed on the thread that
// made the server, answered by WebHandlers on worker threads, and written back in the order each client sent
// them. Every answer carries its length, a content security policy of the service's own origin only and
// "nosniff".
class WebServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using HandlerFactory = std::function<std::unique_ptr<WebHandler>()>;

    // factory runs once on each worker thread; the handler it makes lives and dies there.
    explicit WebServer(HandlerFactory factory, const WebServerLimits &limits = {}, QObject *parent = nullptr);
    ~WebServer() override;

    // false with the host's reason.
    bool listenOn(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const;
    int openConnections() const;

signals:
    // One request answered: its method, its path without the query, the status and how long it took.
    void answered(const QByteArray &method, const QByteArray &path, int status, qint64 ms,
                  const QString &note);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    friend class WebConnection;
    struct Job
    {
        QPointer<WebConnection> connection;
        WebRequest request;
        QElapsedTimer started;
    };

    void dispatch(WebConnection *connection, const WebRequest &request, const QElapsedTimer &started);
    void finished(quint64 id, const WebResponse &response);
    void reply(WebConnection *connection, const WebRequest &request, const QElapsedTimer &started,
               const WebResponse &response);

    WebServerLimits m_limits;
    WebListener *m_listener = nullptr;
    std::unique_ptr<WebWorkers> m_workers;
    QHash<quint64, Job> m_jobs;
    quint64 m_nextJob = 0;
};
