// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostserialportlist.h"

#include "hostporttable.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>

HostSerialPortList::HostSerialPortList(QString byIdFolder) : byIdFolder(std::move(byIdFolder)) {}

QList<SerialPortEntry> HostSerialPortList::available() const
{
    QHash<QString, QSerialPortInfo> byPath;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        byPath.insert(info.systemLocation(), info);

    QList<SerialPortEntry> entries;
    for (const QString &path : HostPortTable::orderDevices(byPath.keys())) {
        const QSerialPortInfo &info = byPath[path];
        SerialPortEntry entry;
        entry.path = path;
        entry.byIdPath = stableLinkTo(path, byIdFolder);
        entry.description = info.description();
        entry.manufacturer = info.manufacturer();
        entry.serialNumber = info.serialNumber();
        entries.append(entry);
    }
    return entries;
}

QString HostSerialPortList::stableLinkTo(const QString &device, const QString &folder)
{
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return {};
    const QFileInfoList links =
        QDir(folder).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        if (link.canonicalFilePath() == target)
            return link.absoluteFilePath();
    }
    return {};
}
