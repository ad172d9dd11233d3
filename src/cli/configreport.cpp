// SPDX-License-Identifier: GPL-3.0-or-later
#include "configreport.h"

#include "printable.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char *const kTextKeys[5] = {"user", "location", "latitude", "longitude", "altitude"};

QString unpadded(QString text)
{
    while (!text.isEmpty() && text.back() == u' ')
        text.chop(1);
    return text;
}

QString clockText(const Configuration &record)
{
    return record.clock ? record.clock->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : QString();
}

} // namespace

QString textFieldKey(int i)
{
    return QString::fromLatin1(kTextKeys[i]);
}

QString configurationText(const Configuration &record)
{
    QList<std::pair<QString, QString>> rows;
    rows.append({QStringLiteral("serial"), record.serial.text()});
    for (int i = 0; i < 5; ++i)
        rows.append({QString::fromLatin1(kTextKeys[i]), unpadded(record.texts[i])});
    rows.append({QStringLiteral("interval_minutes"),
                 record.intervalMinutes ? QString::number(*record.intervalMinutes) : QString()});
    rows.append({QStringLiteral("clock"), clockText(record)});
    const std::optional<qint64> offset = record.offsetSeconds();
    rows.append({QStringLiteral("clock_offset_s"), offset ? QString::number(*offset) : QString()});

    QString text;
    for (const auto &[key, value] : std::as_const(rows))
        text += QStringLiteral("%1 %2\n")
                    .arg(key + u':', -17)
                    .arg(value.isEmpty() ? QStringLiteral("-") : printable(value));
    return text;
}

QByteArray configurationJson(const Configuration &record)
{
    QJsonObject object;
    object.insert(QStringLiteral("serial"), record.serial.text());
    for (int i = 0; i < 5; ++i)
        object.insert(QString::fromLatin1(kTextKeys[i]), unpadded(record.texts[i]));
    object.insert(QStringLiteral("interval_minutes"), record.intervalMinutes
                                                          ? QJsonValue(*record.intervalMinutes)
                                                          : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("clock"),
                  record.clock ? QJsonValue(clockText(record)) : QJsonValue(QJsonValue::Null));
    const std::optional<qint64> offset = record.offsetSeconds();
    object.insert(QStringLiteral("clock_offset_s"),
                  offset ? QJsonValue(double(*offset)) : QJsonValue(QJsonValue::Null));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}
