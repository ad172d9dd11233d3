// SPDX-License-Identifier: GPL-3.0-or-later
#include "networkport.h"

#include <QHostAddress>

namespace {

const QString kForms = QStringLiteral("tcp://SERVIDOR:PUERTO o rfc2217://SERVIDOR:PUERTO");

// A host name as the resolver takes it: labels of letters, digits, '-' and '_' between dots.
bool isHostName(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (const QString &label : host.split(u'.')) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        for (const QChar c : label) {
            if (c.unicode() > 0x7f || !(c.isLetterOrNumber() || c == u'-' || c == u'_'))
                return false;
        }
    }
    return true;
}

} // namespace

QString NetworkPort::endpoint() const
{
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    return shownHost + u':' + QString::number(port);
}

bool NetworkPort::isAddress(const QString &path)
{
    const qsizetype separator = path.indexOf(QLatin1String("://"));
    if (separator <= 0)
        return false;
    for (const QChar c : QStringView(path).left(separator)) {
        if (c.unicode() > 0x7f || !(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.'))
            return false;
    }
    return true;
}

std::optional<NetworkPort> NetworkPort::parse(const QString &path, QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<NetworkPort> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!isAddress(path))
        return fail(QStringLiteral("«%1» no es la dirección de un puerto de red (%2)").arg(path, kForms));
    const qsizetype separator = path.indexOf(QLatin1String("://"));
    const QString scheme = path.left(separator).toLower();
    NetworkPort address;
    if (scheme == QLatin1String("tcp"))
        address.framing = Framing::Raw;
    else if (scheme == QLatin1String("rfc2217"))
        address.framing = Framing::Rfc2217;
    else
        return fail(
            QStringLiteral("«%1»: tipo de puerto de red desconocido «%2://» (%3)").arg(path, scheme, kForms));

    const QString rest = path.mid(separator + 3);
    QString portText;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return fail(QStringLiteral("«%1»: falta el corchete que cierra la dirección IPv6").arg(path));
        address.host = rest.mid(1, close - 1);
        QHostAddress literal;
        if (!literal.setAddress(address.host) || literal.protocol() != QAbstractSocket::IPv6Protocol)
            return fail(QStringLiteral("«%1»: «%2» no es una dirección IPv6").arg(path, address.host));
        const QString after = rest.mid(close + 1);
        if (!after.startsWith(u':'))
            return fail(QStringLiteral("«%1»: falta el puerto TCP (%2)").arg(path, kForms));
        portText = after.mid(1);
    } else {
        const qsizetype colon = rest.lastIndexOf(u':');
        if (colon < 0)
            return fail(QStringLiteral("«%1»: falta el puerto TCP (%2)").arg(path, kForms));
        address.host = rest.left(colon);
        portText = rest.mid(colon + 1);
        if (address.host.contains(u':'))
            return fail(
                QStringLiteral("«%1»: una dirección IPv6 se escribe entre corchetes, como tcp://[::1]:4001")
                    .arg(path));
        if (address.host.isEmpty())
            return fail(QStringLiteral("«%1»: falta el servidor (%2)").arg(path, kForms));
        if (!isHostName(address.host))
            return fail(QStringLiteral("«%1»: «%2» no es un nombre de servidor ni una dirección IP")
                            .arg(path, address.host));
    }
    bool digitsOnly = !portText.isEmpty() && portText.size() <= 5;
    for (const QChar c : portText)
        digitsOnly = digitsOnly && c >= u'0' && c <= u'9';
    const uint number = digitsOnly ? portText.toUInt() : 0;
    if (portText.isEmpty())
        return fail(QStringLiteral("«%1»: falta el puerto TCP (%2)").arg(path, kForms));
    if (number < 1 || number > 65535)
        return fail(QStringLiteral("«%1»: el puerto TCP debe ser un número de 1 a 65535").arg(path));
    address.port = quint16(number);
    return address;
}
