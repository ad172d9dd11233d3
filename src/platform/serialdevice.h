// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// One open connection to a serial device of the host. The program always uses 19200 baud, 8 data bits, no
// parity, one stop bit and no flow control; the channel layer above it holds the input queue and raises
// notifications.
class SerialDevice : public QObject
{
    Q_OBJECT
public:
    // Conditions of the line, with the codes the channel layer reports them under.
    enum LineEvent
    {
        CtsChanged = 3,
        DsrChanged = 4,
        CdChanged = 5,
        Ring = 6,
        BreakReceived = 1001,
        FramingError = 1004,
        Overrun = 1006,
        RxOverflow = 1008,
        ParityError = 1009,
        TxFull = 1010,
        Unknown = 0,
    };

    using QObject::QObject;
    ~SerialDevice() override = default;

    // Opens the device at path with the line settings above. DTR and RTS are left off; a host that refuses
    // those line controls (a pseudo-terminal does) still counts as open. On failure returns false and sets
    // *error.
    virtual bool open(const QString &path, QString *error) = 0;
    // Sends every byte already written, then releases the device. Bytes still unread are dropped, the host's
    // own input queue included.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool write(const QByteArray &bytes) = 0;
    // Removes and returns every byte the host has received so far.
    virtual QByteArray readAll() = 0;
    // Discards whatever the host holds in its input queue.
    virtual void discardInput() = 0;

signals:
    // Bytes are ready for readAll().
    void readyRead();
    void lineEvent(int code);
    // The device went away or failed for good (an unplugged adapter); the reason is human readable.
    void failed(const QString &reason);
};

class SerialDeviceFactory
{
public:
    virtual ~SerialDeviceFactory() = default;
    // A device for the port path, not open yet: a factory that serves several kinds of port (serial devices,
    // network addresses) picks the kind from the path.
    virtual std::unique_ptr<SerialDevice> create(const QString &path) = 0;
};

// Maps the program's port numbers 1 to 12 to the host's devices.
class PortTable
{
public:
    virtual ~PortTable() = default;
    // The device path of port n, or an empty string when no device stands for n.
    virtual QString devicePath(int n) const = 0;
    // Takes the host's list of devices again; the numbers keep pointing at the same devices until the next
    // call. Returns one line per port for the trace. A fixed table has nothing to take again.
    virtual QStringList rescan() { return {}; }
};
