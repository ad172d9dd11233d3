// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakeserial.h"

#include <QMetaObject>

FakeLine::FakeLine(QString path, QObject *parent) : QObject(parent), linePath(std::move(path)) {}

FakeLine::~FakeLine()
{
    for (const auto &device : std::as_const(openDevices)) {
        if (device)
            device->line = nullptr;
    }
}

QString FakeLine::path() const
{
    return linePath;
}

void FakeLine::send(const QByteArray &bytes)
{
    for (const auto &device : std::as_const(openDevices)) {
        if (!device)
            continue;
        device->pending += bytes;
        QPointer<FakeSerialDevice> target = device;
        const quint64 session = device->session;
        QMetaObject::invokeMethod(
            this,
            [this, target, session] {
                // Nothing to announce when the program already read these bytes or closed the device.
                if (target && target->isOpen() && target->session == session && !target->pending.isEmpty()) {
                    emit target->readyRead();
                    if (!target)
                        ++devicesDestroyedInOwnSignal;
                }
            },
            Qt::QueuedConnection);
    }
}

void FakeLine::sendLineEvent(int code)
{
    for (const auto &device : std::as_const(openDevices)) {
        QPointer<FakeSerialDevice> target = device;
        const quint64 session = device ? device->session : 0;
        QMetaObject::invokeMethod(
            this,
            [this, target, session, code] {
                if (target && target->isOpen() && target->session == session) {
                    emit target->lineEvent(code);
                    if (!target)
                        ++devicesDestroyedInOwnSignal;
                }
            },
            Qt::QueuedConnection);
    }
}

void FakeLine::unplug(const QString &reason)
{
    for (const auto &device : std::as_const(openDevices)) {
        QPointer<FakeSerialDevice> target = device;
        const quint64 session = device ? device->session : 0;
        QMetaObject::invokeMethod(
            this,
            [this, target, session, reason] {
                if (!target || !target->isOpen() || target->session != session)
                    return;
                // A vanished device is closed before the program hears of it, as the host device does.
                target->release();
                emit target->failed(reason);
                if (!target)
                    ++devicesDestroyedInOwnSignal;
            },
            Qt::QueuedConnection);
    }
}

bool FakeLine::isOpen() const
{
    for (const auto &device : openDevices) {
        if (device)
            return true;
    }
    return false;
}

QByteArray FakeLine::pendingToProgram() const
{
    QByteArray all;
    for (const auto &device : openDevices) {
        if (device)
            all += device->pending;
    }
    return all;
}

FakeSerialBus::FakeSerialBus() : self(std::make_shared<FakeSerialBus *>(this)) {}

FakeSerialBus::~FakeSerialBus()
{
    *self = nullptr;
}

FakeLine *FakeSerialBus::addLine(int portNumber, const QString &path)
{
    const QString linePath = path.isEmpty() ? QStringLiteral("/dev/fake%1").arg(portNumber) : path;
    auto &slot = lines[portNumber];
    slot = std::make_unique<FakeLine>(linePath);
    return slot.get();
}

FakeLine *FakeSerialBus::line(int portNumber) const
{
    const auto it = lines.find(portNumber);
    return it == lines.end() ? nullptr : it->second.get();
}

FakeLine *FakeSerialBus::lineAt(const QString &path) const
{
    for (const auto &[number, line] : lines) {
        if (line->path() == path)
            return line.get();
    }
    return nullptr;
}

std::unique_ptr<SerialDevice> FakeSerialBus::create(const QString &path)
{
    Q_UNUSED(path)
    return std::make_unique<FakeSerialDevice>(self);
}

QString FakeSerialBus::devicePath(int n) const
{
    const FakeLine *found = line(n);
    return found ? found->path() : QString();
}

QStringList FakeSerialBus::rescan()
{
    ++rescans;
    return scanLines;
}

FakeSerialDevice::FakeSerialDevice(std::shared_ptr<FakeSerialBus *> bus) : bus(std::move(bus)) {}

FakeSerialDevice::~FakeSerialDevice()
{
    release();
}

bool FakeSerialDevice::open(const QString &path, QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (line)
        return fail(QStringLiteral("ya abierto"));
    FakeLine *found = *bus ? (*bus)->lineAt(path) : nullptr;
    if (!found)
        return fail(QStringLiteral("no existe"));
    if (!found->openError.isEmpty())
        return fail(found->openError);
    if (found->exclusive && found->isOpen())
        return fail(QStringLiteral("ocupado"));
    line = found;
    ++session;
    pending.clear();
    found->openDevices.append(this);
    ++found->openCount;
    return true;
}

void FakeSerialDevice::close()
{
    release();
}

void FakeSerialDevice::release()
{
    pending.clear();
    if (line)
        line->openDevices.removeAll(QPointer<FakeSerialDevice>(this));
    line = nullptr;
}

bool FakeSerialDevice::isOpen() const
{
    return line != nullptr;
}

bool FakeSerialDevice::write(const QByteArray &bytes)
{
    if (!line)
        return false;
    QPointer<FakeLine> target = line;
    target->written += bytes;
    for (const char byte : bytes) {
        if (!target || !target->onByte)
            break;
        target->onByte(static_cast<quint8>(byte));
    }
    return true;
}

QByteArray FakeSerialDevice::readAll()
{
    return std::exchange(pending, {});
}

void FakeSerialDevice::discardInput()
{
    pending.clear();
}
