#include "hostregionalstore.h"

#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace {
std::unique_ptr<QSettings> openStore()
{
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(HostRegionalStore::location(), QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(HostRegionalStore::location(), QSettings::IniFormat);
#endif
}
} // namespace

QString HostRegionalStore::location()
{
#ifdef Q_OS_WIN
    return QStringLiteral("HKEY_CURRENT_USER\\Control Panel\\International");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/TeleLog/International.ini");
#endif
}

QString HostRegionalStore::read(const QString &name)
{
    const auto store = openStore();
    if (store->status() != QSettings::NoError)
        return {};
    return store->value(name).toString();
}

bool HostRegionalStore::write(const QString &name, const QString &value)
{
    const auto store = openStore();
    store->setValue(name, value);
    store->sync();
    return store->status() == QSettings::NoError;
}
