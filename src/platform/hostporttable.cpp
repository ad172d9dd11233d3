#include "hostporttable.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

namespace {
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

QString HostPortTable::devicePath(int n) const
{
#ifdef Q_OS_WIN
    return n >= 1 ? QStringLiteral("COM%1").arg(n) : QString();
#else
    QStringList devices;
    if (qEnvironmentVariableIsSet("TELELOG_PORTS")) {
        devices = qEnvironmentVariable("TELELOG_PORTS").split(QLatin1Char(':'));
    } else {
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
            devices.append(info.systemLocation());
        devices = orderDevices(devices);
    }
    if (n < 1 || n > devices.size())
        return {};
    return devices.at(n - 1);
#endif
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
