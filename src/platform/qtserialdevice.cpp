// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtserialdevice.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace {
constexpr int modemPollMs = 100;
// Bounded so that a dead peer cannot hold the program when it closes.
constexpr int closeDrainMs = 500;
} // namespace

QtSerialDevice::QtSerialDevice(QObject *parent) : SerialDevice(parent)
{
    modemPoll.setInterval(modemPollMs);
    connect(&port, &QSerialPort::readyRead, this, &SerialDevice::readyRead);
    connect(&port, &QSerialPort::errorOccurred, this, &QtSerialDevice::onError);
    connect(&modemPoll, &QTimer::timeout, this, &QtSerialDevice::pollModemLines);
}

QtSerialDevice::~QtSerialDevice()
{
    close();
}

bool QtSerialDevice::open(const QString &path, QString *error)
{
    if (state != State::Closed)
        close();
    port.setPortName(path);
    openPath = path;
    state = State::Opening;
    if (QFileInfo(path).isDir()) {
        if (error)
            *error = QStringLiteral("no se puede abrir %1: es una carpeta, no un puerto serie").arg(path);
        state = State::Closed;
        return false;
    }
    if (!port.open(QIODevice::ReadWrite)) {
        if (error)
            *error = openFailure(path, classify(path, port.error()), port.errorString());
        state = State::Closed;
        return false;
    }
    const bool settingsApplied =
        port.setBaudRate(QSerialPort::Baud19200) && port.setDataBits(QSerialPort::Data8) &&
        port.setParity(QSerialPort::NoParity) && port.setStopBits(QSerialPort::OneStop) &&
        port.setFlowControl(QSerialPort::NoFlowControl);
    if (!settingsApplied) {
        if (error)
            *error = openFailure(path, OpenFailure::NotSerial, port.errorString());
        port.close();
        state = State::Closed;
        return false;
    }
    // A pseudo-terminal refuses the modem-control ioctls; that is no reason to fail, so the result is not
    // looked at and the error it raises is dropped by the Opening state.
    port.setDataTerminalReady(false);
    port.setRequestToSend(false);
    // Unbounded: the host never drops received bytes before the program reads them.
    port.setReadBufferSize(0);
#ifdef Q_OS_LINUX
    // USB adapters otherwise hold received bytes for up to 16 ms; ptys and built-in ports refuse, which is
    // harmless.
    serial_struct serial{};
    if (::ioctl(port.handle(), TIOCGSERIAL, &serial) == 0) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ::ioctl(port.handle(), TIOCSSERIAL, &serial);
    }
#endif
    // Bytes left in the host's queue by an earlier user of the port never belong to this connection.
    flushHostInput();
    port.clearError();
    state = State::Open;
    firstPoll = true;
    lastSignals = {};
    modemPoll.start();
    return true;
}

void QtSerialDevice::close()
{
    modemPoll.stop();
    if (!port.isOpen()) {
        state = State::Closed;
        return;
    }
    const bool wasOpen = state == State::Open;
    // Closed first: errors raised while closing (a drain that times out) are not the line's.
    state = State::Closed;
    if (wasOpen && port.bytesToWrite() > 0)
        port.waitForBytesWritten(closeDrainMs);
    flushHostInput();
    port.close();
    port.clearError();
}

bool QtSerialDevice::isOpen() const
{
    return state == State::Open && port.isOpen();
}

bool QtSerialDevice::write(const QByteArray &bytes)
{
    if (!isOpen())
        return false;
    if (port.write(bytes) != bytes.size())
        return false;
    // Hands the bytes to the kernel at once instead of at the next event-loop pass.
    port.flush();
    return true;
}

QByteArray QtSerialDevice::readAll()
{
    return port.isOpen() ? port.readAll() : QByteArray();
}

void QtSerialDevice::discardInput()
{
    if (!port.isOpen())
        return;
    flushHostInput();
}

void QtSerialDevice::flushHostInput()
{
#ifdef Q_OS_UNIX
    if (port.handle() >= 0)
        ::tcflush(port.handle(), TCIFLUSH);
#endif
    port.clear(QSerialPort::Input);
}

std::optional<int> QtSerialDevice::lineEventFor(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::NoError:
    // A pseudo-terminal refuses DTR and RTS; that is no condition of the line.
    case QSerialPort::UnsupportedOperationError:
    // Raised by the program's own bounded waits and calls on a closed port.
    case QSerialPort::TimeoutError:
    case QSerialPort::NotOpenError:
        return std::nullopt;
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
        return std::nullopt;
    default:
        return Unknown;
    }
}

bool QtSerialDevice::isDeviceGone(QSerialPort::SerialPortError error)
{
    // A tty whose other end hung up reads as end of file, which QSerialPort reports as a read error on every
    // pass of the event loop; only closing the device ends it.
    return error == QSerialPort::ResourceError || error == QSerialPort::ReadError;
}

void QtSerialDevice::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || state != State::Open || quiet)
        return;
    if (isDeviceGone(error)) {
        // QSerialPort words these from errno, which by then may still hold the refused line control of the
        // open ("Inappropriate ioctl for device"): the kind of error is what tells the operator what
        // happened, and the host's words only follow it.
        const QString reason = QStringLiteral("dispositivo desconectado: %1 ya no está disponible (%2)")
                                   .arg(openPath, port.errorString());
        close();
        emit failed(reason);
        return;
    }
    const std::optional<int> code = lineEventFor(error);
    port.clearError();
    if (code)
        emit lineEvent(*code);
}

void QtSerialDevice::pollModemLines()
{
    if (!isOpen()) {
        modemPoll.stop();
        return;
    }
    quiet = true;
    const QSerialPort::PinoutSignals now = port.pinoutSignals();
    quiet = false;
    const QSerialPort::SerialPortError pollError = port.error();
    if (isDeviceGone(pollError)) {
        onError(pollError);
        return;
    }
    if (pollError != QSerialPort::NoError) {
        port.clearError();
        // A pty has no modem lines: stop asking for this open. A later refusal tells nothing about the lines.
        if (firstPoll)
            modemPoll.stop();
        return;
    }
    if (firstPoll) {
        firstPoll = false;
        lastSignals = now;
        return;
    }
    const QSerialPort::PinoutSignals changed = now ^ lastSignals;
    lastSignals = now;
    if (changed & QSerialPort::ClearToSendSignal)
        emit lineEvent(CtsChanged);
    if (changed & QSerialPort::DataSetReadySignal)
        emit lineEvent(DsrChanged);
    if (changed & QSerialPort::DataCarrierDetectSignal)
        emit lineEvent(CdChanged);
    // A ring is reported when the indicator rises.
    if ((changed & QSerialPort::RingIndicatorSignal) && (now & QSerialPort::RingIndicatorSignal))
        emit lineEvent(Ring);
}

QtSerialDevice::OpenFailure QtSerialDevice::classify(const QString &path, QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return OpenFailure::NotFound;
    case QSerialPort::OpenError:
        return OpenFailure::Busy;
    case QSerialPort::PermissionError:
#ifdef Q_OS_UNIX
        // The host says "permission" both for a device the user may not open and for one another program
        // holds (its lock file, or exclusive use): only the first is the user's rights.
        if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0 && errno == EACCES)
            return OpenFailure::Permission;
        return OpenFailure::Busy;
#else
        Q_UNUSED(path)
        return OpenFailure::Busy;
#endif
    case QSerialPort::UnsupportedOperationError:
        return OpenFailure::NotSerial;
    default:
        return OpenFailure::Other;
    }
}

QString QtSerialDevice::openFailure(const QString &path, OpenFailure kind, const QString &hostWords)
{
    QString why;
    switch (kind) {
    case OpenFailure::NotFound:
        why = QStringLiteral("el dispositivo no existe (compruebe que el adaptador está conectado)");
        break;
    case OpenFailure::Permission:
        why = QStringLiteral(
                  "el usuario no tiene permiso para usarlo: añádalo al grupo %1 (sudo usermod -aG %1 "
                  "$USER) y después cierre la sesión y vuelva a entrar")
                  .arg(owningGroup(path));
        break;
    case OpenFailure::Busy:
        why = QStringLiteral("otro programa lo está usando");
        break;
    case OpenFailure::NotSerial:
        why = QStringLiteral("no es un puerto serie");
        break;
    case OpenFailure::Other:
        break;
    }
    const QString host = hostWords.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(hostWords);
    if (why.isEmpty())
        return QStringLiteral("no se puede abrir %1%2").arg(path, host);
    return QStringLiteral("no se puede abrir %1: %2%3").arg(path, why, host);
}

QString QtSerialDevice::owningGroup(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st
    {
    };
    // The group that may use the device; serial devices belong to dialout on most hosts.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_gid != 0) {
        if (const group *g = ::getgrgid(st.st_gid))
            return QString::fromLocal8Bit(g->gr_name);
    }
#else
    Q_UNUSED(path)
#endif
    return QStringLiteral("dialout");
}

std::unique_ptr<SerialDevice> QtSerialDeviceFactory::create(const QString &path)
{
    Q_UNUSED(path)
    return std::make_unique<QtSerialDevice>();
}
