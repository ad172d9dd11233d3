// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/serialdevice.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class FakeSerialDevice;

// One serial port as seen from the logger's side: a test scripts the logger's answers on it.
class FakeLine : public QObject
{
    Q_OBJECT
public:
    explicit FakeLine(QString path, QObject *parent = nullptr);
    ~FakeLine() override;

    QString path() const;

    // Logger script: called for every byte the program writes, in order. It may call send() to answer.
    std::function<void(quint8 byte)> onByte;

    // The logger sends: the bytes wait on the open device at once and its readyRead is posted, so the program
    // sees them at its next event processing, as over a real line.
    void send(const QByteArray &bytes);
    // Posts lineEvent(code) to the open device.
    void sendLineEvent(int code);
    // Posts failed(reason) on the open device, which is then closed.
    void unplug(const QString &reason = QStringLiteral("dispositivo desconectado"));

    // Every byte the program wrote on this line, all opens together.
    QByteArray written;
    // Non-empty: open() fails with this text (e.g. "Permiso denegado").
    QString openError;
    // A second device cannot open a line already open, as with a real port.
    bool exclusive = true;
    // Successful opens so far.
    int openCount = 0;
    // Devices deleted by a receiver of their own readyRead or failed signal: a host device still runs its
    // own code after the signal returns, so this must stay 0.
    int devicesDestroyedInOwnSignal = 0;

    bool isOpen() const;
    // Bytes sent by the logger not yet read by the device.
    QByteArray pendingToProgram() const;

private:
    friend class FakeSerialDevice;
    QString linePath;
    QList<QPointer<FakeSerialDevice>> openDevices;
};

class FakeSerialBus : public SerialDeviceFactory, public PortTable
{
public:
    FakeSerialBus();
    ~FakeSerialBus() override;
    FakeSerialBus(const FakeSerialBus &) = delete;
    FakeSerialBus &operator=(const FakeSerialBus &) = delete;

    // Port n leads to this line; the path defaults to "/dev/fake<n>".
    FakeLine *addLine(int portNumber, const QString &path = {});
    FakeLine *line(int portNumber) const;
    FakeLine *lineAt(const QString &path) const;

    // The device finds its line when it opens, so the path plays no part here.
    std::unique_ptr<SerialDevice> create(const QString &path) override;
    std::unique_ptr<SerialDevice> create() { return create(QString()); }
    // Empty when no line stands for n.
    QString devicePath(int n) const override;
    // Counts the scans and answers with scanLines.
    QStringList rescan() override;
    int rescans = 0;
    QStringList scanLines;

private:
    std::map<int, std::unique_ptr<FakeLine>> lines;
    // Devices outlive nothing they depend on: they look lines up through this shared handle.
    std::shared_ptr<FakeSerialBus *> self;
};

// The program's side of a fake line.
class FakeSerialDevice : public SerialDevice
{
    Q_OBJECT
public:
    explicit FakeSerialDevice(std::shared_ptr<FakeSerialBus *> bus);
    ~FakeSerialDevice() override;

    bool open(const QString &path, QString *error) override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray &bytes) override;
    QByteArray readAll() override;
    void discardInput() override;

private:
    friend class FakeLine;
    void release();

    std::shared_ptr<FakeSerialBus *> bus;
    QPointer<FakeLine> line;
    QByteArray pending;
    // Counts opens, so that a notification posted during one open never reaches a later one.
    quint64 session = 0;
};
