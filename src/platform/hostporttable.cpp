// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostporttable.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

namespace {
// Discovery probes ports 1 to 12; the trace names those.
constexpr qsizetype LastProbedPort = 12;

bool isAdapter(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM"));
}

// Compares names piece by piece, runs of digits by their value, so that ttyS2 comes before ttyS10.
bool naturalLess(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a.at(endA).isDigit())
                ++endA;
            while (endB < b.size() && b.at(endB).isDigit())
                ++endB;
            // Leading zeros do not change a number's value.
            QStringView digitsA = QStringView(a).sliced(i, endA - i);
            QStringView digitsB = QStringView(b).sliced(j, endB - j);
            while (digitsA.size() > 1 && digitsA.front() == u'0')
                digitsA = digitsA.sliced(1);
            while (digitsB.size() > 1 && digitsB.front() == u'0')
                digitsB = digitsB.sliced(1);
            if (digitsA.size() != digitsB.size())
                return digitsA.size() < digitsB.size();
            if (const int order = digitsA.compare(digitsB); order != 0)
                return order < 0;
            i = endA;
            j = endB;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j);
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    // Same value written differently (ttyS01, ttyS1): any fixed order keeps the table stable.
    return a < b;
}
} // namespace

HostPortTable::HostPortTable() : devices(hostDevices()) {}

QString HostPortTable::devicePath(int n) const
{
#ifdef Q_OS_WIN
    return n >= 1 ? QStringLiteral("COM%1").arg(n) : QString();
#else
    if (n < 1 || n > devices.size())
        return {};
    return devices.at(n - 1);
#endif
}

QStringList HostPortTable::rescan()
{
    devices = hostDevices();
    const QList<QSerialPortInfo> known = QSerialPortInfo::availablePorts();
    QStringList lines;
    for (int n = 1; n <= qMin<qsizetype>(devices.size(), LastProbedPort); ++n) {
        const QString path = devicePath(n);
        if (path.isEmpty())
            continue;
        // By-path and by-id names are links; the host lists the device they lead to.
        const QString target = QFileInfo(path).canonicalFilePath();
        const auto info = std::find_if(known.begin(), known.end(), [&](const QSerialPortInfo &port) {
            return port.systemLocation() == path || (!target.isEmpty() && port.systemLocation() == target);
        });
        if (info == known.end())
            lines.append(describePort(n, path, {}, {}, {}));
        else
            lines.append(
                describePort(n, path, info->description(), info->manufacturer(), info->serialNumber()));
    }
    return lines;
}

QStringList HostPortTable::hostDevices()
{
#ifdef Q_OS_WIN
    return {};
#else
    if (qEnvironmentVariableIsSet("TELELOG_PORTS"))
        return splitPortList(qEnvironmentVariable("TELELOG_PORTS"));
    QStringList found;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        found.append(info.systemLocation());
    return orderDevices(found);
#endif
}

QStringList HostPortTable::splitPortList(const QString &value)
{
    // A network address holds ':' of its own, as by-path names do.
    const bool semicolons = value.contains(QLatin1Char(';')) || value.contains(QLatin1String("://"));
    return value.split(semicolons ? QLatin1Char(';') : QLatin1Char(':'));
}

QString HostPortTable::describePort(int n, const QString &path, const QString &description,
                                    const QString &manufacturer, const QString &serialNumber)
{
    QStringList known;
    for (const QString &item : {description, manufacturer, serialNumber}) {
        if (!item.trimmed().isEmpty())
            known.append(item.trimmed());
    }
    QString line = QStringLiteral("COM %1: %2").arg(QString::number(n), path);
    if (!known.isEmpty())
        line += QStringLiteral(" (%1)").arg(known.join(QStringLiteral(", ")));
    return line;
}

QStringList HostPortTable::orderDevices(QStringList paths)
{
    std::stable_sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        const bool adapterA = isAdapter(a);
        const bool adapterB = isAdapter(b);
        if (adapterA != adapterB)
            return adapterA;
        return naturalLess(a, b);
    });
    return paths;
}
