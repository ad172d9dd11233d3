// SPDX-License-Identifier: GPL-3.0-or-later
#include "networkserialdevice.h"

#include <QPointer>

#include <algorithm>

namespace {

const QString kLine = QStringLiteral("19200,n,8,1 sin control de flujo");

QString connectFailureText(const NetworkPort &address, const NetworkConnection &connection)
{
    const QString endpoint = address.endpoint();
    const QString hostText = connection.failureText();
    const QString detail = hostText.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(hostText);
    switch (connection.failure()) {
    case NetworkConnection::Failure::Refused:
        return QStringLiteral("el servidor %1 rechazó la conexión").arg(endpoint);
    case NetworkConnection::Failure::UnknownHost:
        return QStringLiteral("no se encuentra la dirección del servidor %1 (puerto %2)%3")
            .arg(address.host)
            .arg(address.port)
            .arg(hostText.isEmpty() ? QString() : QStringLiteral(": ") + hostText);
    case NetworkConnection::Failure::NoRoute:
        return QStringLiteral("no hay ruta hasta el servidor %1%2").arg(endpoint, detail);
    case NetworkConnection::Failure::TimedOut:
        return QStringLiteral("el servidor %1 no respondió a la conexión en %2 s")
            .arg(endpoint)
            .arg(NetworkSerialDevice::ConnectLimitMs / 1000);
    case NetworkConnection::Failure::None:
    case NetworkConnection::Failure::Closed:
    case NetworkConnection::Failure::Other:
        break;
    }
    return QStringLiteral("no se puede conectar con el servidor %1%2").arg(endpoint, detail);
}

} // namespace

NetworkSerialDevice::NetworkSerialDevice(Network &network, QObject *parent)
    : SerialDevice(parent), m_network(network)
{}

NetworkSerialDevice::~NetworkSerialDevice()
{
    close();
}

bool NetworkSerialDevice::open(const QString &path, QString *error)
{
    if (m_state != State::Closed)
        close();
    const auto fail = [this, error](const QString &why) {
        m_state = State::Closed;
        if (error)
            *error = why;
        return false;
    };
    QString why;
    const std::optional<NetworkPort> address = NetworkPort::parse(path, &why);
    if (!address)
        return fail(why);
    m_address = *address;
    m_state = State::Opening;

    const qint64 start = m_network.monotonicMs();
    std::optional<qint64> busySince;
    for (;;) {
        std::unique_ptr<NetworkConnection> connection = m_network.connection();
        const qint64 attemptStart = m_network.monotonicMs();
        // The limit for connecting holds for all attempts together.
        const qint64 connectLeft = std::max<qint64>(ConnectLimitMs - (attemptStart - start), 1);
        if (connection->connectTo(m_address.host, m_address.port, int(connectLeft)) !=
            NetworkConnection::Failure::None)
            return fail(connectFailureText(m_address, *connection));
        const qint64 connectMs = m_network.monotonicMs() - attemptStart;

        m_telnet = TelnetFraming();
        m_control = ComPortControl();
        const Attempt attempt = m_address.framing == NetworkPort::Framing::Rfc2217
                                    ? negotiate(*connection, &why)
                                    : watchForClose(*connection, connectMs);
        if (attempt == Attempt::Ready) {
            adopt(std::move(connection));
            return true;
        }
        connection->close(0);
        if (attempt == Attempt::Failed)
            return fail(why);
        const qint64 now = m_network.monotonicMs();
        if (!busySince)
            busySince = now;
        if (now - *busySince >= BusyRetryMs)
            return fail(
                QStringLiteral("el servidor %1 cierra la conexión en cuanto se abre: su puerto serie "
                               "está ocupado, seguramente por otro cliente (reintentado durante %2 s)")
                    .arg(m_address.endpoint())
                    .arg(BusyRetryMs / 1000));
        m_network.pause(BusyPauseMs);
    }
}

NetworkSerialDevice::Attempt NetworkSerialDevice::watchForClose(NetworkConnection &connection,
                                                                qint64 connectMs)
{
    // A server whose serial port is busy takes the connection, then closes it (often with a notice); nothing
    // else tells a raw port apart from one that is free. Connecting took about one round trip.
    const qint64 start = m_network.monotonicMs();
    qint64 end = start + std::clamp<qint64>(4 * connectMs, BusyWatchMinMs, BusyWatchMaxMs);
    for (;;) {
        // Nothing was sent yet, so these bytes are the server's own: a busy server's close follows its
        // notice.
        if (!connection.takeReceived().isEmpty())
            end = std::max<qint64>(end, start + BusyWatchMaxMs);
        if (!connection.isConnected())
            return Attempt::ClosedAtOnce;
        const qint64 left = end - m_network.monotonicMs();
        if (left <= 0)
            return Attempt::Ready;
        connection.waitForInput(int(left));
    }
}

NetworkSerialDevice::Attempt NetworkSerialDevice::negotiate(NetworkConnection &connection, QString *why)
{
    const QString endpoint = m_address.endpoint();
    const qint64 end = m_network.monotonicMs() + NegotiationLimitMs;
    connection.send(m_telnet.start());
    bool settingsSent = false;
    for (;;) {
        // Serial bytes before the line is set are nobody's answer.
        absorb(connection);
        if (m_telnet.local(TelnetFraming::ComPort) == TelnetFraming::State::Refused) {
            *why =
                QStringLiteral("el servidor %1 no acepta la opción COM-PORT de telnet (RFC 2217), con la que "
                               "se pone la línea en %2")
                    .arg(endpoint, kLine);
            return Attempt::Failed;
        }
        if (!settingsSent && m_telnet.local(TelnetFraming::ComPort) == TelnetFraming::State::Yes) {
            QByteArray requests;
            for (const QByteArray &parameters : ComPortControl::requests())
                requests += TelnetFraming::encodeSubnegotiation(TelnetFraming::ComPort, parameters);
            connection.send(requests);
            settingsSent = true;
        }
        if (const std::optional<QString> refusal = m_control.refusal()) {
            *why = QStringLiteral("el servidor %1 no acepta la línea %2: %3").arg(endpoint, kLine, *refusal);
            return Attempt::Failed;
        }
        if (m_control.confirmed()) {
            // Conditions from before the line was set belong to no exchange.
            m_control.takeLineEvents();
            return Attempt::Ready;
        }
        if (!connection.isConnected())
            return Attempt::ClosedAtOnce;
        const qint64 left = end - m_network.monotonicMs();
        if (left <= 0) {
            if (!settingsSent)
                *why =
                    QStringLiteral("el servidor %1 no respondió a la opción COM-PORT de telnet (RFC 2217) en "
                                   "%2 s")
                        .arg(endpoint)
                        .arg(NegotiationLimitMs / 1000);
            else
                *why = QStringLiteral("el servidor %1 no confirmó la línea %2 en %3 s (sin respuesta: %4)")
                           .arg(endpoint, kLine)
                           .arg(NegotiationLimitMs / 1000)
                           .arg(m_control.unanswered().join(QStringLiteral(", ")));
            return Attempt::Failed;
        }
        connection.waitForInput(int(left));
    }
}

QByteArray NetworkSerialDevice::absorb(NetworkConnection &connection)
{
    const QByteArray bytes = connection.takeReceived();
    if (bytes.isEmpty() || m_address.framing == NetworkPort::Framing::Raw)
        return bytes;
    const TelnetFraming::Received received = m_telnet.receive(bytes);
    if (!received.reply.isEmpty())
        connection.send(received.reply);
    for (const TelnetFraming::Subnegotiation &sub : received.subnegotiations) {
        if (sub.option == TelnetFraming::ComPort)
            m_control.take(sub.parameters);
    }
    return received.data;
}

void NetworkSerialDevice::adopt(std::unique_ptr<NetworkConnection> connection)
{
    m_connection = std::move(connection);
    m_pending.clear();
    m_sent = false;
    m_state = State::Open;
    connect(m_connection.get(), &NetworkConnection::received, this, &NetworkSerialDevice::onReceived);
    connect(m_connection.get(), &NetworkConnection::ended, this, &NetworkSerialDevice::onEnded);
}

void NetworkSerialDevice::close()
{
    release();
    m_state = State::Closed;
}

void NetworkSerialDevice::release()
{
    m_pending.clear();
    if (!m_connection)
        return;
    m_connection->disconnect(this);
    if (m_sent && m_connection->isConnected()) {
        const qint64 until = m_lastSendMs + CloseLingerMs + m_lastSendBytes;
        for (qint64 left = until - m_network.monotonicMs(); left > 0 && m_connection->isConnected();
             left = until - m_network.monotonicMs()) {
            // What comes meanwhile is nobody's any more.
            absorb(*m_connection);
            m_connection->waitForInput(int(left));
        }
    }
    m_connection->close(CloseDrainMs);
    // A close often comes from inside the connection's own signal, whose code still runs after it returns:
    // the connection goes once that is over, or with this device.
    m_connection->setParent(this);
    m_connection.release()->deleteLater();
}

bool NetworkSerialDevice::isOpen() const
{
    return m_state == State::Open;
}

bool NetworkSerialDevice::write(const QByteArray &bytes)
{
    if (m_state != State::Open)
        return false;
    m_sent = true;
    m_lastSendMs = m_network.monotonicMs();
    m_lastSendBytes = bytes.size();
    if (m_address.framing == NetworkPort::Framing::Raw)
        return m_connection->send(bytes);
    return m_connection->send(m_telnet.encodeData(bytes));
}

QByteArray NetworkSerialDevice::readAll()
{
    return std::exchange(m_pending, {});
}

void NetworkSerialDevice::discardInput()
{
    m_pending.clear();
    if (m_state == State::Open)
        absorb(*m_connection);
}

void NetworkSerialDevice::onReceived()
{
    if (m_state != State::Open)
        return;
    const QByteArray data = absorb(*m_connection);
    const QList<int> events = m_control.takeLineEvents();
    QPointer<NetworkSerialDevice> self(this);
    if (m_sent && !data.isEmpty()) {
        m_pending += data;
        emit readyRead();
    }
    for (const int code : events) {
        // A receiver may close the device (or delete it) in its handler.
        if (!self || m_state != State::Open)
            return;
        emit lineEvent(code);
    }
}

void NetworkSerialDevice::onEnded()
{
    if (m_state != State::Open)
        return;
    // What came with the end is still the logger's.
    QPointer<NetworkSerialDevice> self(this);
    onReceived();
    if (!self || m_state != State::Open)
        return;
    const QString endpoint = m_address.endpoint();
    const QString reason = m_connection->failure() == NetworkConnection::Failure::Closed
                               ? QStringLiteral("el servidor %1 cortó la conexión").arg(endpoint)
                               : QStringLiteral("se perdió la conexión con el servidor %1: %2")
                                     .arg(endpoint, m_connection->failureText());
    // The device is closed before the program hears of it, as a vanished serial device is.
    close();
    emit failed(reason);
}
