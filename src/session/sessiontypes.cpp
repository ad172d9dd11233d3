// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessiontypes.h"

#include <csignal>

namespace {

// Two digits, padded with a zero; only the digits are put in upper case, not the prefix, so 10
// gives "0x0A".
QString hexByte(quint8 byte)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

// "al sondeo", "a la descarga": what did not answer.
QString answeredWhat(Operation operation)
{
    switch (operation) {
    case Operation::Discovery:
        return QStringLiteral("al sondeo");
    case Operation::Read:
        return QStringLiteral("a la lectura de la configuración");
    case Operation::Write:
    case Operation::SetClock:
        return QStringLiteral("a la escritura de la configuración");
    case Operation::Download:
        return QStringLiteral("a la descarga");
    case Operation::Live:
        return QStringLiteral("a la petición de lecturas en vivo");
    case Operation::Serial:
        return QStringLiteral("a la escritura del número de serie");
    // Saving and archiving wait for no reply from the logger, so they have no phrase here.
    case Operation::Save:
    case Operation::Archive:
        break;
    }
    return QString();
}

// The byte count of an exchange that counts its bytes.
int lastByte(Operation operation)
{
    switch (operation) {
    case Operation::Read:
        return 113;
    case Operation::Write:
    case Operation::SetClock:
        return 108;
    case Operation::Serial:
        return 6;
    // Discovery, download, live, save and archive have no fixed count here. The silence sentence
    // tells a download by its blocks and live mode by its frames, so the 0 does not show up for
    // those two.
    default:
        return 0;
    }
}

} // namespace

// Positive when the logger's clock is ahead of the time of reading: read at 10:00:00 with the
// logger showing 10:00:05 gives 5, and showing 09:59:58 gives -2. There is no value when either
// time is missing.
std::optional<qint64> Configuration::offsetSeconds() const
{
    if (!clock || !readAt.isValid())
        return std::nullopt;
    return readAt.secsTo(*clock);
}

// Each phrase carries its own article, because text() sets it straight after "de".
QString operationText(Operation operation)
{
    switch (operation) {
    case Operation::Discovery:
        return QStringLiteral("el sondeo");
    case Operation::Read:
        return QStringLiteral("la lectura de la configuración");
    case Operation::Write:
    case Operation::SetClock:
        return QStringLiteral("la escritura de la configuración");
    case Operation::Download:
        return QStringLiteral("la descarga");
    case Operation::Live:
        return QStringLiteral("las lecturas en vivo");
    case Operation::Serial:
        return QStringLiteral("la escritura del número de serie");
    case Operation::Save:
        return QStringLiteral("la escritura de los archivos");
    case Operation::Archive:
        return QStringLiteral("el archivo histórico");
    }
    return QString();
}

QString SessionFailure::text() const
{
    // The leading space belongs to this piece, so the sentences below put its placeholder right
    // against the word before it and leave no gap when the port is empty.
    const QString on = port.isEmpty() ? QString() : QStringLiteral(" en ") + port;
    switch (kind) {
    case Kind::NoPorts:
        return QStringLiteral(
            "ningún puerto serie que sondear: el sistema no enumera ninguno (indique uno con "
            "--port o TELELOG_PORTS)");
    case Kind::PortUnusable:
        // The transport's own sentence names the port and says what to do.
        if (hostReason.contains(port))
            return hostReason;
        return QStringLiteral("no se puede abrir %1: %2").arg(port, hostReason);
    case Kind::NoAnswer:
        // A discovery can cover several ports, so its detail, when filled, takes the place of the
        // single port.
        if (operation == Operation::Discovery)
            return QStringLiteral("ningún registrador respondió al sondeo en %1")
                .arg(detail.isEmpty() ? port : detail);
        return QStringLiteral("ningún registrador respondió %1%2 dentro del tiempo de espera de respuesta")
            .arg(answeredWhat(operation), on);
    case Kind::WrongByte:
        // In a download, byte 1 is the echo of the request and byte 2 the confirmation, and each
        // has its own sentence showing the value received, or 0x00 when none was recorded. Any
        // other byte falls through to the sentence about the count.
        if (operation == Operation::Download && byte == 1)
            return QStringLiteral("eco erróneo %1 de la petición de descarga%2")
                .arg(hexByte(got.value_or(0)), on);
        if (operation == Operation::Download && byte == 2)
            return QStringLiteral("confirmación errónea %1 de la descarga%2")
                .arg(hexByte(got.value_or(0)), on);
        // The number fills %1 first, then the two texts fill %2 and %3 in one call, so a percent
        // sign in a port name is not taken for a placeholder. Byte 5 of a read on COM3 gives "byte
        // 5 de la lectura de la configuración fuera de su cuenta en COM3".
        return QStringLiteral("byte %1 de %2 fuera de su cuenta%3")
            .arg(byte)
            .arg(operationText(operation), on);
    case Kind::Surplus:
        return QStringLiteral("el registrador envió más bytes de los que caben en el bloque %1 de %2%3")
            .arg(block)
            .arg(blocks)
            .arg(on);
    case Kind::Overrun:
        // For a read this says "después del 113.º", for a write 108 and for a serial number 6.
        return QStringLiteral("el registrador envió un byte después del %1.º de %2%3")
            .arg(lastByte(operation))
            .arg(operationText(operation), on);
    // The place reached is told in the unit the operation counts in: blocks for a download, frames
    // for live mode (held in block too), and bytes out of lastByte() for the rest.
    case Kind::Silence: {
        QString where;
        if (operation == Operation::Download)
            where = QStringLiteral("tras el bloque %1 de %2").arg(block).arg(blocks);
        else if (operation == Operation::Live)
            where = QStringLiteral("tras la trama en vivo %1").arg(block);
        else
            where = QStringLiteral("tras el byte %1 de %2 de %3")
                        .arg(byte)
                        .arg(lastByte(operation))
                        .arg(operationText(operation));
        // Whole seconds, rounded down: 2500 ms reads as 2 s.
        return QStringLiteral("el registrador quedó en silencio %1%2 (%3 s sin un byte)")
            .arg(where, on)
            .arg(silenceMs / 1000);
    }
    case Kind::Dropped:
        return QStringLiteral("el intercambio%1 terminó a medias%2")
            .arg(on, hostReason.isEmpty() ? QString() : QStringLiteral(": ") + hostReason);
    case Kind::Stopped:
        return QStringLiteral("detenido por %1")
            .arg(signal == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT"));
    case Kind::CheckFailed:
        return QStringLiteral("la comprobación tras poner en hora el reloj%1 encontró %2").arg(on, detail);
    // For this kind, detail is not a sentence but the path where the memory image was kept; it is
    // empty when there is none to mention.
    case Kind::File:
        // The files' own sentence names the file and the host's reason.
        if (!detail.isEmpty())
            return QStringLiteral("%1; la imagen de memoria se conserva en %2").arg(hostReason, detail);
        return hostReason;
    case Kind::Archive:
        return detail;
    }
    return detail;
}
