// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include "cp1252.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

namespace loggersim {

namespace {

std::optional<long long> parseInteger(const std::string &text, int base)
{
    if (text.empty())
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, base);
    if (errno != 0 || *end != '\0')
        return std::nullopt;
    return value;
}

// "0x2A" is hexadecimal, anything else decimal (a leading zero is not octal).
std::optional<long long> parseDecOrHex(const std::string &text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return parseInteger(text.substr(2), 16);
    return parseInteger(text, 10);
}

// Raw bytes are always written in hexadecimal, with or without "0x".
std::optional<std::uint8_t> parseHexByte(const std::string &text)
{
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    const auto value = parseInteger(digits, 16);
    if (!value || *value < 0 || *value > 0xFF)
        return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

std::vector<std::string> splitCommas(const std::string &text)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ','))
        parts.push_back(part);
    return parts;
}

std::optional<std::array<std::uint8_t, 4>> parseSerial(const std::string &text)
{
    if (text.size() != 8)
        return std::nullopt;
    // A real logger may report a nibble above 9: it is written as the hexadecimal digit A..F.
    std::array<std::uint8_t, 4> bytes{};
    // A logger may report a nibble above 9: hexadecimal digits stand for them.
    std::array<int, 8> nibbles{};
    for (std::size_t i = 0; i < 8; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c))
            return std::nullopt;
        nibbles[i] = std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10;
    }
    for (std::size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(nibbles[2 * i] * 16 + nibbles[2 * i + 1]);
    return bytes;
}

} // namespace

std::string usageText()
{
    return "usage: logger-sim [options]\n"
           "  --link PATH                 symlink to the slave device\n"
           "  --listen HOST:PORT          a raw TCP port instead of a pty ([::1]:PORT for IPv6, port 0: "
           "any)\n"
           "  --exit-on-stdin-eof         end when stdin reaches end of file\n"
           "  --idle-reset-ms N           reset a half-done exchange after N ms without a byte (1500)\n"
           "  --pace                      send at the line rate of 19200 baud\n"
           "  --verbose                   report ignored bytes on stderr\n"
           "  --events FILE               append one line per finished or failed exchange\n"
           "  --short-answer              answer 0xBE with 20 bytes\n"
           "  --silent                    answer nothing at all\n"
           "  --extra-live-byte           send 32 bytes for every live frame\n"
           "  --extra-live-byte-once N    send 32 bytes for live frame N only (1-based)\n"
           "  --live-raw rh,temp,dir,speed,rad,presHigh,presLow,rain,evap\n"
           "  --stop-read-after K         configuration read: send bytes 1..K, then go silent\n"
           "  --stop-write-after K        configuration write: send bytes 1..K, then go silent\n"
           "  --stop-live-after N         answer N requests 0xBE per opening of the port, then go silent\n"
           "  --fault-once                the three stops above hit the first such exchange only\n"
           "  --read-extra-byte           configuration read: send a 114th byte\n"
           "  --write-extra-byte          configuration write: send a 109th byte\n"
           "  --clock-ignores-write       configuration write: take it, but let the clock run on unset\n"
           "  --wrong-echo HEX            first byte of every exchange\n"
           "  --wrong-confirm HEX         download confirmation instead of 0xAA\n"
           "  --surplus-after-block K     one extra byte after download block K\n"
           "  --silence-after-block K     stop answering after download block K\n"
           "  --serial DIGITS             8 hexadecimal digits (02080057; 02080050 with --evaporation)\n"
           "  --user TEXT --location TEXT --lat TEXT --lon TEXT --alt TEXT\n"
           "  --interval MIN              1, 5, 10, 15, 30 or 60 (5)\n"
           "  --interval-code HEX         raw interval byte\n"
           "  --clock YYYY-MM-DDTHH:MM:SS start of the logger clock (2016-09-07T10:15:00)\n"
           "  --clock-bytes HH,MM,SS,DD,MO,YY  raw clock bytes (hex), sent as they are\n"
           "  --memory FILE               memory image to download\n"
           "  --records N                 generated records (2000)\n"
           "  --records-start YYYY-MM-DDTHH:MM:SS  time of the first record (2016-09-01T00:00:00)\n"
           "  --seed N                    seed of the generated values\n"
           "  --evaporation               evaporation model\n"
           "  --dump-memory FILE          write the generated memory image and exit\n";
}

ParseResult parseOptions(const std::vector<std::string> &args)
{
    Options o;
    bool serialGiven = false;
    bool intervalCodeGiven = false;
    std::string error;

    const auto fail = [&error](const std::string &flag, const std::string &value) {
        error = "valor no valido para " + flag + ": " + value;
        return false;
    };

    using Handler = std::function<bool(const std::string &, const std::string &)>;
    const std::map<std::string, Handler> withValue = {
        {"--link",
         [&](auto &, auto &v) {
             o.linkPath = v;
             return true;
         }},
        {"--listen",
         [&](auto &, auto &v) {
             o.listenAddress = v;
             return true;
         }},
        {"--events",
         [&](auto &, auto &v) {
             o.eventsPath = v;
             return true;
         }},
        {"--memory",
         [&](auto &, auto &v) {
             o.memoryPath = v;
             return true;
         }},
        {"--dump-memory",
         [&](auto &, auto &v) {
             o.dumpMemoryPath = v;
             return true;
         }},
        {"--user",
         [&](auto &, auto &v) {
             o.user = v;
             return true;
         }},
        {"--location",
         [&](auto &, auto &v) {
             o.location = v;
             return true;
         }},
        {"--lat",
         [&](auto &, auto &v) {
             o.latitude = v;
             return true;
         }},
        {"--lon",
         [&](auto &, auto &v) {
             o.longitude = v;
             return true;
         }},
        {"--alt",
         [&](auto &, auto &v) {
             o.altitude = v;
             return true;
         }},
        {"--idle-reset-ms",
         [&](auto &f, auto &v) {
             const auto n = parseDecOrHex(v);
             if (!n || *n < 1)
                 return fail(f, v);
             o.idleResetMs = static_cast<int>(*n);
             return true;
         }},
        {"--extra-live-byte-once",
         [&](auto &f, auto &v) {
             const auto n = parseDecOrHex(v);
             if (!n || *n < 1)
                 return fail(f, v);
             o.extraLiveByteOnce = static_cast<int>(*n);
             return true;
         }},
        {"--live-raw",
         [&](auto &f, auto &v) {
             const auto parts = splitCommas(v);
             if (parts.size() != 9)
                 return fail(f, v);
             std::array<long long, 9> n{};
             for (std::size_t i = 0; i < 9; ++i) {
                 const auto value = parseDecOrHex(parts[i]);
                 // Pairs may be given signed (-200) or as the unsigned 16-bit pattern (0xFF38).
                 const bool isByte = i == 2 || i == 5 || i == 6;
                 if (!value || *value < (isByte ? 0 : -32768) || *value > (isByte ? 0xFF : 0xFFFF))
                     return fail(f, v);
                 n[i] = *value;
             }
             LiveRaw raw;
             raw.rh = static_cast<std::uint16_t>(n[0]);
             raw.temp = static_cast<std::uint16_t>(n[1]);
             raw.dir = static_cast<std::uint8_t>(n[2]);
             raw.speed = static_cast<std::uint16_t>(n[3]);
             raw.rad = static_cast<std::uint16_t>(n[4]);
             raw.presHigh = static_cast<std::uint8_t>(n[5]);
             raw.presLow = static_cast<std::uint8_t>(n[6]);
             raw.rain = static_cast<std::uint16_t>(n[7]);
             raw.evap = static_cast<std::uint16_t>(n[8]);
             o.liveRaw = raw;
             return true;
         }},
        {"--stop-read-after",
         [&](auto &f, auto &v) {
             const auto n = parseDecOrHex(v);
             if (!n || *n < 1 || *n > 113)
                 return fail(f, v);
             o.stopReadAfter = static_cast<int>(*n);
             return true;
         }},
        {"--stop-write-after",
         [&](auto &f, auto &v) {
             const auto n = parseDecOrHex(v);
             if (!n || *n < 1 || *n > 108)
                 return fail(f, v);
             o.stopWriteAfter = static_cast<int>(*n);
             return true;
         }},
        {"--stop-live-after",
         [&](auto &f, auto &v) {
             const auto n = parseDecOrHex(v);
             if (!n || *n < 1)
                 return fail(f, v);
             o.stopLiveAfter = static_cast<int>(*n);
             return true;
         }},
        {"--wrong-echo",
         [&](auto &f, auto &v) {
             const auto b = parseHexByte(v);
             if (!b)
                 return fail(f, v);
             o.wrongEcho = *b;
             return true;
         }},
        {"--wrong-confirm",
         [&](auto &f, auto &v) {
             const auto b = parseHexByte(v);
             if (!b)
                 return fail(f, v);
             o.wrongConfirm = *b;
             return true;
         }},
        {"--surplus-after-block",
         [&](auto &f, auto &v) {
             const auto n = parseDecOrHex(v);
             if (!n || *n < 0 || *n > 4095)
                 return fail(f, v);
             o.surplusAfterBlock = static_cast<int>(*n);
             return true;
         }},
        {"--silence-after-block",
         [&](auto &f, auto &v) {
             const auto n = parseDecOrHex(v);
             if (!n || *n < 0 || *n > 4095)
                 return fail(f, v);
             o.silenceAfterBlock = static_cast<int>(*n);
             return true;
         }},
        {"--serial",
         [&](auto &f, auto &v) {
             const auto s = parseSerial(v);
             if (!s)
                 return fail(f, v);
             o.serial = *s;
             serialGiven = true;
             return true;
         }},
        {"--interval",
         [&](auto &f, auto &v) {
             const auto n = parseInteger(v, 10);
             if (!n || (*n != 1 && *n != 5 && *n != 10 && *n != 15 && *n != 30 && *n != 60))
                 return fail(f, v);
             o.intervalMinutes = static_cast<int>(*n);
             return true;
         }},
        {"--interval-code",
         [&](auto &f, auto &v) {
             const auto b = parseHexByte(v);
             if (!b)
                 return fail(f, v);
             o.intervalCode = *b;
             intervalCodeGiven = true;
             return true;
         }},
        {"--clock",
         [&](auto &f, auto &v) {
             const auto t = parseCivilTime(v);
             if (!t || t->year < 2000 || t->year > 2099)
                 return fail(f, v);
             o.clock = *t;
             return true;
         }},
        {"--clock-bytes",
         [&](auto &f, auto &v) {
             const auto parts = splitCommas(v);
             if (parts.size() != 6)
                 return fail(f, v);
             std::array<std::uint8_t, 6> bytes{};
             for (std::size_t i = 0; i < 6; ++i) {
                 const auto b = parseHexByte(parts[i]);
                 if (!b)
                     return fail(f, v);
                 bytes[i] = *b;
             }
             o.clockBytes = bytes;
             return true;
         }},
        {"--records",
         [&](auto &f, auto &v) {
             const auto n = parseDecOrHex(v);
             if (!n || *n < 0)
                 return fail(f, v);
             o.records = static_cast<int>(*n);
             return true;
         }},
        {"--records-start",
         [&](auto &f, auto &v) {
             const auto t = parseCivilTime(v);
             if (!t || t->year < 2000 || t->year > 2099)
                 return fail(f, v);
             o.recordsStart = *t;
             return true;
         }},
        {"--seed",
         [&](auto &f, auto &v) {
             const auto n = parseDecOrHex(v);
             if (!n || *n < 0)
                 return fail(f, v);
             o.seed = static_cast<std::uint64_t>(*n);
             return true;
         }},
    };
    const std::map<std::string, bool *> flags = {
        {"--exit-on-stdin-eof", &o.exitOnStdinEof},
        {"--pace", &o.pace},
        {"--verbose", &o.verbose},
        {"--short-answer", &o.shortAnswer},
        {"--silent", &o.silent},
        {"--extra-live-byte", &o.extraLiveByte},
        {"--read-extra-byte", &o.readExtraByte},
        {"--fault-once", &o.faultOnce},
        {"--write-extra-byte", &o.writeExtraByte},
        {"--clock-ignores-write", &o.clockIgnoresWrite},
        {"--evaporation", &o.evaporation},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> value;
        if (const auto eq = flag.find('='); flag.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag = flag.substr(0, eq);
        }
        if (flag == "--help" || flag == "-h")
            return {std::nullopt, "help"};
        if (const auto it = flags.find(flag); it != flags.end() && !value) {
            *it->second = true;
            continue;
        }
        const auto it = withValue.find(flag);
        if (it == withValue.end())
            return {std::nullopt, "opcion desconocida: " + args[i]};
        if (!value) {
            if (i + 1 >= args.size())
                return {std::nullopt, "falta el valor de " + flag};
            value = args[++i];
        }
        if (!it->second(flag, *value))
            return {std::nullopt, error};
    }

    if (!o.listenAddress.empty() && !o.linkPath.empty())
        return {std::nullopt, "--link y --listen no van juntos"};
    if (!intervalCodeGiven)
        o.intervalCode = toBcd(o.intervalMinutes);
    if (o.evaporation && !serialGiven)
        o.serial = {0x02, 0x08, 0x00, 0x50};
    o.user = fitField(utf8ToCp1252(o.user), 30);
    o.location = fitField(utf8ToCp1252(o.location), 35);
    o.latitude = fitField(utf8ToCp1252(o.latitude), 15);
    o.longitude = fitField(utf8ToCp1252(o.longitude), 15);
    o.altitude = fitField(utf8ToCp1252(o.altitude), 5);
    return {o, {}};
}

} // namespace loggersim
