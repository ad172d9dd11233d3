// SPDX-License-Identifier: GPL-3.0-or-later
#include "comportcontrol.h"

#include "serialdevice.h"

namespace {

// Bits of NOTIFY-LINESTATE and NOTIFY-MODEMSTATE.
constexpr quint8 kOverrun = 0x02;
constexpr quint8 kParity = 0x04;
constexpr quint8 kFraming = 0x08;
constexpr quint8 kBreak = 0x10;
constexpr quint8 kDeltaCts = 0x01;
constexpr quint8 kDeltaDsr = 0x02;
constexpr quint8 kDeltaCd = 0x08;
constexpr quint8 kRing = 0x40;

QByteArray request(quint8 command, QByteArrayView value)
{
    QByteArray bytes(1, char(command));
    bytes += value.toByteArray();
    return bytes;
}

QString parityName(quint8 value)
{
    switch (value) {
    case 1:
        return QStringLiteral("sin paridad");
    case 2:
        return QStringLiteral("paridad impar");
    case 3:
        return QStringLiteral("paridad par");
    case 4:
        return QStringLiteral("paridad marca");
    case 5:
        return QStringLiteral("paridad espacio");
    default:
        return QStringLiteral("paridad %1").arg(value);
    }
}

QString stopName(quint8 value)
{
    switch (value) {
    case 1:
        return QStringLiteral("1 bit de parada");
    case 2:
        return QStringLiteral("2 bits de parada");
    case 3:
        return QStringLiteral("1,5 bits de parada");
    default:
        return QStringLiteral("bits de parada %1").arg(value);
    }
}

QString flowName(quint8 value)
{
    switch (value) {
    case 1:
        return QStringLiteral("sin control de flujo");
    case 2:
        return QStringLiteral("control de flujo XON/XOFF");
    case 3:
        return QStringLiteral("control de flujo por hardware");
    default:
        return QStringLiteral("control de flujo %1").arg(value);
    }
}

} // namespace

QList<QByteArray> ComPortControl::requests()
{
    const char baud[4] = {char((BaudRate >> 24) & 0xFF), char((BaudRate >> 16) & 0xFF),
                          char((BaudRate >> 8) & 0xFF), char(BaudRate & 0xFF)};
    return {
        request(SetBaudRate, QByteArrayView(baud, 4)),
        request(SetDataSize, QByteArray(1, char(DataBits))),
        request(SetParity, QByteArray(1, char(NoParity))),
        request(SetStopSize, QByteArray(1, char(OneStopBit))),
        request(SetControl, QByteArray(1, char(NoFlowControl))),
        request(SetControl, QByteArray(1, char(DtrOff))),
        request(SetControl, QByteArray(1, char(RtsOff))),
    };
}

void ComPortControl::answer(Setting setting, bool asked, const QString &differs)
{
    m_answered[setting] = true;
    if (!asked && !m_refusal)
        m_refusal = differs;
}

void ComPortControl::take(QByteArrayView parameters)
{
    if (parameters.isEmpty())
        return;
    const auto code = quint8(parameters.front());
    const QByteArrayView value = parameters.sliced(1);
    if (code < ServerOffset || value.isEmpty())
        return;
    const auto first = quint8(value.front());
    switch (code - ServerOffset) {
    case SetBaudRate: {
        if (value.size() != 4)
            return;
        quint32 baud = 0;
        for (const char c : value)
            baud = (baud << 8) | quint8(c);
        answer(Speed, baud == BaudRate,
               QStringLiteral("velocidad %1 baudios en lugar de %2").arg(baud).arg(BaudRate));
        break;
    }
    case SetDataSize:
        answer(Size, first == DataBits,
               QStringLiteral("%1 bits de datos en lugar de %2").arg(first).arg(DataBits));
        break;
    case SetParity:
        answer(Parity, first == NoParity,
               QStringLiteral("%1 en lugar de %2").arg(parityName(first), parityName(NoParity)));
        break;
    case SetStopSize:
        answer(Stop, first == OneStopBit,
               QStringLiteral("%1 en lugar de %2").arg(stopName(first), stopName(OneStopBit)));
        break;
    case SetControl:
        // The same command answers the break, DTR, RTS and inbound requests; only 1 to 3 are the flow
        // control of both directions.
        if (first >= 1 && first <= 3)
            answer(Flow, first == NoFlowControl,
                   QStringLiteral("%1 en lugar de %2").arg(flowName(first), flowName(NoFlowControl)));
        break;
    case NotifyLineState:
        if (first & kBreak)
            m_events.append(SerialDevice::BreakReceived);
        if (first & kFraming)
            m_events.append(SerialDevice::FramingError);
        if (first & kOverrun)
            m_events.append(SerialDevice::Overrun);
        if (first & kParity)
            m_events.append(SerialDevice::ParityError);
        break;
    case NotifyModemState: {
        if (first & kDeltaCts)
            m_events.append(SerialDevice::CtsChanged);
        if (first & kDeltaDsr)
            m_events.append(SerialDevice::DsrChanged);
        if (first & kDeltaCd)
            m_events.append(SerialDevice::CdChanged);
        // A ring is reported when the indicator rises, as on a serial device.
        const bool ring = first & kRing;
        if (ring && m_ring == false)
            m_events.append(SerialDevice::Ring);
        m_ring = ring;
        break;
    }
    default:
        break;
    }
}

bool ComPortControl::confirmed() const
{
    if (m_refusal)
        return false;
    for (const bool answered : m_answered) {
        if (!answered)
            return false;
    }
    return true;
}

QStringList ComPortControl::unanswered() const
{
    static const char *const names[SettingCount] = {"velocidad", "bits de datos", "paridad", "bits de parada",
                                                    "control de flujo"};
    QStringList missing;
    for (int i = 0; i < SettingCount; ++i) {
        if (!m_answered[i])
            missing.append(QString::fromUtf8(names[i]));
    }
    return missing;
}

QList<int> ComPortControl::takeLineEvents()
{
    return std::exchange(m_events, {});
}
