// SPDX-License-Identifier: GPL-3.0-or-later
#include "webserver.h"

#include <QHttpServerRequest>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Internal Server Error";
    }
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

// The whole answer as it goes on the wire; a HEAD gets the headers of its GET.
QByteArray wireText(const WebResponse &response, bool head, bool close)
{
    QByteArray text =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        text += "Content-Type: " + response.contentType + "\r\n";
    if (response.status != 304)
        text += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    text += "Content-Security-Policy: default-src 'self'\r\nX-Content-Type-Options: nosniff\r\n";
    for (const auto &[name, value] : response.headers)
        text += name + ": " + value + "\r\n";
    if (close)
        text += "Connection: close\r\n";
    text += "\r\n";
    if (!head && response.status != 304)
        text += response.body;
    return text;
}

WebResponse plainError(int status, const QByteArray &text)
{
    WebResponse r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = text + '\n';
    return r;
}

} // namespace

// The worker threads and the requests that wait for one of them.
class WebWorkers
{
public:
    using Done = std::function<void(quint64 id, const WebResponse &response)>;

    WebWorkers(int count, const WebServer::HandlerFactory &factory, Done done) : m_done(std::move(done))
    {
        for (int i = 0; i < count; ++i) {
            m_threads.emplace_back(QThread::create([this, factory] { work(factory); }));
            m_threads.back()->setObjectName(QStringLiteral("web-%1").arg(i));
            m_threads.back()->start();
        }
    }

    ~WebWorkers()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (const auto &thread : m_threads)
            thread->wait();
    }

    // false when limit requests already wait.
    bool post(quint64 id, const WebRequest &request, int limit)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (qsizetype(m_queue.size()) >= limit)
                return false;
            m_queue.emplace_back(id, request);
        }
        m_wake.notify_one();
        return true;
    }

private:
    void work(const WebServer::HandlerFactory &factory)
    {
        std::unique_ptr<WebHandler> handler = factory();
        for (;;) {
            std::pair<quint64, WebRequest> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                if (m_stopping)
                    break;
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            m_done(job.first, handler->handle(job.second));
        }
    }

    Done m_done;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<quint64, WebRequest>> m_queue;
    bool m_stopping = false;
    std::vector<std::unique_ptr<QThread>> m_threads;
};

// Accepts within the limit of open connections and watches each one.
class WebListener : public QTcpServer
{
public:
    WebListener(const WebServerLimits &limits, QObject *parent) : QTcpServer(parent), m_limits(limits) {}
    ~WebListener() override;

    int open() const { return int(m_open.size()); }
    void forget(WebConnection *connection) { m_open.removeOne(connection); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    WebServerLimits m_limits;
    QList<WebConnection *> m_open;
};

// One client's connection: its idle timer and the requests it sent ahead of an answer.
class WebConnection : public QObject
{
    Q_OBJECT
public:
    WebConnection(QTcpSocket *socket, WebListener *listener, const WebServerLimits &limits)
        : QObject(socket), m_socket(socket), m_listener(listener), m_limits(limits)
    {
        m_idle.setSingleShot(true);
        m_idle.setInterval(limits.idleTimeoutMs);
        connect(&m_idle, &QTimer::timeout, this, &WebConnection::close);
        m_lastActive.start();
        m_idle.start();
    }
    ~WebConnection() override
    {
        if (m_listener)
            m_listener->forget(this);
    }
    void detach() { m_listener = nullptr; }

    QTcpSocket *socket() const { return m_socket; }
    bool busy() const { return m_busy; }
    qint64 idleMs() const { return m_lastActive.elapsed(); }

    // Before Qt's server reads the bytes: an HTTP/1.0 client expects the connection closed after its answer
    // unless it asked to keep it.
    void beforeRead()
    {
        if (!m_firstLineSeen) {
            const QByteArray start = m_socket->peek(m_limits.readBuffer);
            const qsizetype end = start.indexOf("\r\n");
            if (end >= 0) {
                m_firstLineSeen = true;
                m_http10 = start.left(end).endsWith(" HTTP/1.0");
            }
        }
        active();
    }

    void active()
    {
        m_lastActive.restart();
        if (!m_busy)
            m_idle.start();
    }

    void setBusy(bool busy)
    {
        m_busy = busy;
        if (busy)
            m_idle.stop();
        else
            active();
    }

    bool keepAfter(const QByteArray &connectionHeader) const
    {
        const QByteArray value = connectionHeader.trimmed().toLower();
        return m_http10 ? value == "keep-alive" : value != "close";
    }

    std::deque<std::pair<WebRequest, QElapsedTimer>> &waiting() { return m_waiting; }
    // Set on each request as it is read; the answer of the last one read tells whether to keep the line.
    std::deque<bool> keep;

    // Ends the connection now; Qt's server deletes the socket once it has seen it disconnect.
    void close()
    {
        if (m_listener) {
            m_listener->forget(this);
            m_listener = nullptr;
        }
        m_idle.stop();
        m_socket->abort();
        m_socket->deleteLater();
    }

private:
    QTcpSocket *m_socket;
    WebListener *m_listener;
    WebServerLimits m_limits;
    QTimer m_idle;
    QElapsedTimer m_lastActive;
    std::deque<std::pair<WebRequest, QElapsedTimer>> m_waiting;
    bool m_busy = false;
    bool m_firstLineSeen = false;
    bool m_http10 = false;
};

WebListener::~WebListener()
{
    // The sockets, and their connections with them, go after this object's members.
    for (WebConnection *c : std::as_const(m_open))
        c->detach();
}

void WebListener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (open() >= m_limits.maxConnections) {
        WebConnection *oldest = nullptr;
        for (WebConnection *c : std::as_const(m_open)) {
            if (!c->busy() && (!oldest || c->idleMs() > oldest->idleMs()))
                oldest = c;
        }
        if (!oldest) {
            socket->write(wireText(plainError(503, "demasiadas conexiones"), false, true));
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            return;
        }
        oldest->close();
    }
    socket->setReadBufferSize(m_limits.readBuffer);
    auto *connection = new WebConnection(socket, this, m_limits);
    m_open.append(connection);
    connect(socket, &QTcpSocket::readyRead, connection, &WebConnection::beforeRead);
    connect(socket, &QTcpSocket::bytesWritten, connection, &WebConnection::active);
    addPendingConnection(socket);
}

WebServer::WebServer(HandlerFactory factory, const WebServerLimits &limits, QObject *parent)
    : QAbstractHttpServer(parent), m_limits(limits)
{
    m_workers = std::make_unique<WebWorkers>(
        limits.workers, factory, [this](quint64 id, const WebResponse &response) {
            QMetaObject::invokeMethod(
                this, [this, id, response] { finished(id, response); }, Qt::QueuedConnection);
        });
}

WebServer::~WebServer()
{
    // No worker may post an answer to a server that is going.
    m_workers.reset();
}

bool WebServer::listenOn(const QHostAddress &address, quint16 port, QString *error)
{
    auto *listener = new WebListener(m_limits, this);
    // A burst of clients waits in the kernel's queue rather than being turned away there.
    listener->setListenBacklogSize(m_limits.maxConnections);
    if (!listener->listen(address, port)) {
        if (error)
            *error = listener->errorString();
        delete listener;
        return false;
    }
    m_listener = listener;
    bind(listener);
    return true;
}

quint16 WebServer::port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

int WebServer::openConnections() const
{
    return m_listener ? m_listener->open() : 0;
}

bool WebServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QElapsedTimer started;
    started.start();
    auto *connection = socket->findChild<WebConnection *>(QString(), Qt::FindDirectChildrenOnly);
    if (!connection)
        return true;
    const QUrl url = request.url();
    WebRequest r;
    r.method = methodName(request.method());
    r.path = url.path(QUrl::FullyEncoded).toUtf8();
    r.query = url.query(QUrl::FullyEncoded).toUtf8();
    r.ifNoneMatch = request.value("if-none-match");
    connection->keep.push_back(connection->keepAfter(request.value("connection")));
    if (connection->busy()) {
        if (qsizetype(connection->waiting().size()) >= m_limits.pipelined) {
            connection->close();
            return true;
        }
        connection->waiting().emplace_back(r, started);
        return true;
    }
    dispatch(connection, r, started);
    return true;
}

void WebServer::missingHandler(const QHttpServerRequest &, QTcpSocket *)
{
    // handleRequest takes every request.
}

void WebServer::dispatch(WebConnection *connection, const WebRequest &request, const QElapsedTimer &started)
{
    const quint64 id = ++m_nextJob;
    if (!m_workers->post(id, request, m_limits.queuedRequests)) {
        reply(connection, request, started, plainError(503, "el servicio está ocupado"));
        return;
    }
    m_jobs.insert(id, Job{connection, request, started});
    connection->setBusy(true);
}

void WebServer::finished(quint64 id, const WebResponse &response)
{
    const Job job = m_jobs.take(id);
    if (!job.connection) {
        emit answered(job.request.method, job.request.path, response.status, job.started.elapsed(),
                      response.logNote);
        return;
    }
    reply(job.connection, job.request, job.started, response);
}

void WebServer::reply(WebConnection *connection, const WebRequest &request, const QElapsedTimer &started,
                      const WebResponse &response)
{
    const bool keep = connection->keep.empty() ? true : connection->keep.front();
    if (!connection->keep.empty())
        connection->keep.pop_front();
    QTcpSocket *socket = connection->socket();
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->write(wireText(response, request.method == "HEAD", !keep));
    emit answered(request.method, request.path, response.status, started.elapsed(), response.logNote);
    connection->setBusy(false);
    if (!keep) {
        connection->waiting().clear();
        socket->disconnectFromHost();
        return;
    }
    if (!connection->waiting().empty()) {
        auto [next, nextStarted] = std::move(connection->waiting().front());
        connection->waiting().pop_front();
        dispatch(connection, next, nextStarted);
    }
}

#include "webserver.moc"
