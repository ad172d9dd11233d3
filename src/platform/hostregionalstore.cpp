// SPDX-License-Identifier: GPL-3.0-or-later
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
    // An INI file written by hand holds "sList=," unquoted, which QSettings reads as a list of two empty
    // texts: the value as written is the list joined again.
    const QVariant value = store->value(name);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

bool HostRegionalStore::write(const QString &name, const QString &value)
{
    const auto store = openStore();
    store->setValue(name, value);
    store->sync();
    return store->status() == QSettings::NoError;
}
