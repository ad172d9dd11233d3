#include "hostporttable.h"

#include <QCollator>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

namespace {
bool isAdapter(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM"));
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
    QCollator natural(QLocale::c());
    natural.setNumericMode(true);
    natural.setCaseSensitivity(Qt::CaseSensitive);
    std::stable_sort(paths.begin(), paths.end(), [&natural](const QString &a, const QString &b) {
        const bool adapterA = isAdapter(a);
        const bool adapterB = isAdapter(b);
        if (adapterA != adapterB)
            return adapterA;
        return natural.compare(a, b) < 0;
    });
    return paths;
}
