// SPDX-License-Identifier: GPL-3.0-or-later
#include "telnetstub.h"

#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

} // namespace

class TelnetStubServer : public QObject
{
public:
    TelnetStubServer(TelnetStub &stub, TelnetStub::Answer answer) : stub(stub), answer(answer)
    {
        connect(&server, &QTcpServer::newConnection, this, &TelnetStubServer::take);
    }

    void listen(QSemaphore &ready)
    {
        if (server.listen(QHostAddress::LocalHost, 0))
            stub.m_port = server.serverPort();
        ready.release();
    }

private:
    void take()
    {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            ++stub.m_connections;
            socket->setParent(this);
            if (answer != TelnetStub::Answer::RefuseOption)
                socket->write(bytes({0xFF, 0xFD, 44}));
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(*socket); });
        }
    }

    void read(QTcpSocket &socket)
    {
        QByteArray &seen = received[&socket];
        seen += socket.readAll();
        if (answer == TelnetStub::Answer::RefuseOption && seen.contains(bytes({0xFF, 0xFB, 44}))) {
            socket.write(bytes({0xFF, 0xFE, 44}));
            seen.clear();
        }
        if (answer == TelnetStub::Answer::OtherSpeed && seen.contains(bytes({0xFF, 0xFA, 44, 1}))) {
            socket.write(bytes({0xFF, 0xFA, 44, 101, 0x00, 0x00, 0x25, 0x80, 0xFF, 0xF0}));
            seen.clear();
        }
    }

    TelnetStub &stub;
    TelnetStub::Answer answer;
    QTcpServer server{this};
    std::map<QTcpSocket *, QByteArray> received;
};

TelnetStub::TelnetStub(Answer answer)
{
    auto *server = new TelnetStubServer(*this, answer);
    server->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, server, &QObject::deleteLater);
    m_thread.start();
    QSemaphore ready;
    QMetaObject::invokeMethod(
        server, [server, &ready] { server->listen(ready); }, Qt::QueuedConnection);
    ready.acquire();
}

TelnetStub::~TelnetStub()
{
    m_thread.quit();
    m_thread.wait();
}
