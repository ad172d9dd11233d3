// SPDX-License-Identifier: GPL-3.0-or-later
#include "stationlist.h"

#include "platform/networkport.h"

#include <QRegularExpression>

namespace {

// The logger's clock keeps whole seconds; a day of drift is far past anything to correct unattended.
constexpr int kLongestSetClock = 86400;

// Hours take one or two digits, minutes exactly two: "7:05" is accepted and "7:5" is not. "24:00"
// fits the pattern but is no valid QTime, so it gives nullopt as well.
std::optional<QTime> timeOfDay(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QTime time(m.captured(1).toInt(), m.captured(2).toInt());
    if (!time.isValid())
        return std::nullopt;
    return time;
}

// Network addresses compare by their server and port, whatever their host's case.
QString addressKey(const QString &port)
{
    // Anything that does not parse as a network address, such as a device path, gives an empty
    // key; the port comparison relies on that to tell the two kinds apart.
    const std::optional<NetworkPort> address = NetworkPort::parse(port);
    return address ? address->host.toLower() + u':' + QString::number(address->port) : QString();
}

} // namespace

// Reads line by line, gathering faults instead of stopping at the first, then compares ports
// between stations. Stations with faults stay in the list, perhaps half filled, so a caller has to
// look at errors before using them.
StationList parseStationList(const QByteArray &text,
                             const std::function<bool(const QString &, const QString &)> &samePort)
{
    StationList list;
    const auto fail = [&list](int line, const QString &what) {
        // The final sort reads the line number back out of this text: the number has to stay the
        // second word, followed by one character.
        list.errors.append(QStringLiteral("línea %1: %2").arg(line).arg(what));
    };
    // The station that key lines belong to; null before the first heading and after a malformed
    // one, so that keys there are not given to the wrong station.
    StationEntry *current = nullptr;
    QStringList keysSeen;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int n = i + 1;
        // Trimming also takes the '\r' of files with Windows line ends.
        QString line = QString::fromUtf8(lines.at(i)).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']') || line.size() < 3) {
                fail(n, QStringLiteral("el encabezado de una estación se escribe [nombre]"));
                current = nullptr;
                continue;
            }
            StationEntry entry;
            entry.name = line.mid(1, line.size() - 2).trimmed();
            entry.line = n;
            // A repeated name is reported once for each earlier station that has it, and the entry
            // is still added so that its own keys get checked.
            for (const StationEntry &other : std::as_const(list.stations)) {
                if (other.name == entry.name)
                    fail(n, QStringLiteral("la estación «%1» ya está en la línea %2")
                                .arg(entry.name)
                                .arg(other.line));
            }
            list.stations.append(entry);
            // Points into the list, whose storage an append may move. It holds because each append
            // is followed by this assignment.
            current = &list.stations.last();
            keysSeen.clear();
            continue;
        }
        // The first '=' separates, so a value may contain more of them. Position 0 means an empty
        // key and is refused like a missing '='.
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) {
            fail(n, QStringLiteral("se esperaba «clave = valor» o [nombre de estación]"));
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (!current) {
            fail(n, QStringLiteral("«%1» está fuera de toda estación").arg(key));
            continue;
        }
        if (keysSeen.contains(key)) {
            fail(n, QStringLiteral("«%1» ya se dio para la estación «%2»").arg(key, current->name));
            continue;
        }
        // Noted before the value is checked: a key with a bad value counts as given, and its
        // repetition is a fault of its own.
        keysSeen.append(key);
        if (key == QLatin1String("port")) {
            QString why;
            if (value.isEmpty())
                fail(n, QStringLiteral("port requiere la ruta de un dispositivo o una dirección de red"));
            else if (NetworkPort::isAddress(value) && !NetworkPort::parse(value, &why))
                fail(n, why);
            // Stored even when faulty. portLine then shows that the key was present, which keeps
            // the later pass from also saying that the station has no port.
            current->port = value;
            current->portLine = n;
        } else if (key == QLatin1String("schedule")) {
            current->schedule = timeOfDay(value);
            if (!current->schedule)
                fail(n, QStringLiteral("schedule requiere una hora del día HH:MM, no «%1»").arg(value));
        } else if (key == QLatin1String("set_clock")) {
            bool ok = false;
            const int seconds = value.toInt(&ok);
            // Both ends are accepted: 0 and 86400 pass, -1 and 86401 do not.
            if (!ok || seconds < 0 || seconds > kLongestSetClock)
                fail(n, QStringLiteral("set_clock requiere los segundos de desvío, de 0 a %1, no «%2»")
                            .arg(kLongestSetClock)
                            .arg(value));
            else
                current->setClockSeconds = seconds;
        } else {
            fail(n,
                 QStringLiteral("clave desconocida «%1» (se admiten port, schedule y set_clock)").arg(key));
        }
    }

    // A pass of its own, since a port may come anywhere in its section. Each station is compared
    // with the earlier ones, so a pair is looked at once and the fault falls on the later
    // station's port line.
    for (int i = 0; i < list.stations.size(); ++i) {
        const StationEntry &station = list.stations.at(i);
        if (station.port.isEmpty()) {
            if (station.portLine == 0)
                fail(station.line, QStringLiteral("la estación «%1» no tiene port").arg(station.name));
            continue;
        }
        for (int j = 0; j < i; ++j) {
            const StationEntry &other = list.stations.at(j);
            if (other.port.isEmpty())
                continue;
            const QString a = addressKey(station.port);
            const QString b = addressKey(other.port);
            // If either is a network address the keys decide: "meteo:4001" equals "meteo:4001",
            // and never the empty key of a device. With two empty keys samePort is asked; without
            // that function they count as different.
            const bool same =
                !a.isEmpty() || !b.isEmpty() ? a == b : samePort && samePort(station.port, other.port);
            if (same) {
                fail(station.portLine, QStringLiteral("el puerto %1 ya es el de la estación «%2» (línea %3)")
                                           .arg(station.port, other.name)
                                           .arg(other.portLine));
                // One clash per station is enough, even if several earlier ones share the port.
                break;
            }
        }
    }
    // Faults in the order of their lines, whichever check found them.
    std::sort(list.errors.begin(), list.errors.end(), [](const QString &x, const QString &y) {
        return x.section(u' ', 1, 1).chopped(1).toInt() < y.section(u' ', 1, 1).chopped(1).toInt();
    });
    return list;
}
