// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serialdevice.h"

#include <QSerialPort>
#include <QTimer>

#include <optional>

// A serial device of the host through QSerialPort.
class QtSerialDevice : public SerialDevice
{
    Q_OBJECT
public:
    explicit QtSerialDevice(QObject *parent = nullptr);
    ~QtSerialDevice() override;

    bool open(const QString &path, QString *error) override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray &bytes) override;
    QByteArray readAll() override;
    void discardInput() override;

    // The line-event code under which a host error of an open device is reported (Unknown when none fits), or
    // nothing for the errors that say nothing about the line.
    static std::optional<int> lineEventFor(QSerialPort::SerialPortError error);
    // Errors after which the device is unusable: the program hears of them once, through failed(), and the
    // device is closed.
    static bool isDeviceGone(QSerialPort::SerialPortError error);

    // Why a device could not be opened, as the operator must act on it.
    enum class OpenFailure
    {
        NotFound,
        // The user is not allowed to use the device.
        Permission,
        // Another program holds it.
        Busy,
        // It is no serial port (a file, a terminal that refuses the line settings).
        NotSerial,
        Other,
    };
    static OpenFailure classify(const QString &path, QSerialPort::SerialPortError error);
    // The sentence of a failed open: the program's own, in Spanish and naming the device, with what to do
    // where the user can do something, then the host's words in brackets.
    static QString openFailure(const QString &path, OpenFailure kind, const QString &hostWords);
    // The group that owns the device ("dialout" when the host cannot tell).
    static QString owningGroup(const QString &path);

private:
    // One gate for errors: only an open device reports, so a vanished adapter gives one failure and one
    // close.
    enum class State
    {
        Closed,
        Opening,
        Open
    };

    void onError(QSerialPort::SerialPortError error);
    void pollModemLines();
    void flushHostInput();

    QSerialPort port;
    // The device path as the program gave it.
    QString openPath;
    QTimer modemPoll;
    State state = State::Closed;
    QSerialPort::PinoutSignals lastSignals;
    bool firstPoll = true;
    // Set while the device asks the host something whose refusal is expected (modem lines of a pty).
    bool quiet = false;
};

class QtSerialDeviceFactory : public SerialDeviceFactory
{
public:
    std::unique_ptr<SerialDevice> create(const QString &path) override;
};
