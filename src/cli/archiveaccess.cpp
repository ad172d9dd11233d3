// SPDX-License-Identifier: GPL-3.0-or-later
#include "archiveaccess.h"

#include "archive/archiving.h"
#include "data/serialnumber.h"

#include <QRegularExpression>


std::optional<QDateTime> periodBound(const QString &text, bool end)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})(?:T(\\d{2}:\\d{2}:\\d{2}))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd"));
    const QTime time = m.captured(2).isEmpty() ? (end ? QTime(23, 59, 59) : QTime(0, 0))
                                               : QTime::fromString(m.captured(2), QStringLiteral("HH:mm:ss"));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time, Qt::UTC);
}

std::optional<QDate> dayBound(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!form.match(text).hasMatch() || !day.isValid())
        return std::nullopt;
    return day;
}

std::optional<QDate> monthBound(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}$"));
    const QDate day = QDate::fromString(text + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    if (!form.match(text).hasMatch() || !day.isValid())
        return std::nullopt;
    return day;
}

std::optional<QString> serialOption(Invocation &run, const QString &option, ExitStatus *status)
{
    const std::optional<SerialNumber> parsed = SerialNumber::fromText(run.args.value(option));
    const std::optional<QString> serial = parsed ? std::optional<QString>(parsed->text()) : std::nullopt;
    if (!serial)
        *status = run.usageError(
            run.args.isSet(option)
                ? QStringLiteral(
                      "--%1 requiere los ocho caracteres del número de serie, como 02080057 o 0208005A,"
                      " no «%2»")
                      .arg(option, run.args.value(option))
                : QStringLiteral("--%1 requiere los ocho caracteres del número de serie, como 02080057")
                      .arg(option));
    return serial;
}

std::unique_ptr<Archive> openForReading(Invocation &run)
{
    QString error;
    const std::optional<ArchiveTarget> target = parseArchiveUrl(run.env.archive.url, &error);
    if (!target) {
        run.fail(ExitStatus::ArchiveFailed, error);
        return nullptr;
    }
    ArchiveResult<std::unique_ptr<Archive>> archive = Archive::open(*target, Archive::Access::Read);
    if (!archive) {
        run.fail(ExitStatus::ArchiveFailed, archive.error().text());
        return nullptr;
    }
    return std::move(*archive);
}

