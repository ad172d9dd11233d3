// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Debian's ser2net (4.x) in front of a serial device, for end-to-end tests: started on loopback on a TCP port
// free at the time, in raw or telnet(rfc2217) mode, as an operator would set up a serial device server.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class Ser2netProcess
{
public:
    enum class Mode
    {
        Raw,
        Rfc2217,
    };

    // host: the loopback address to listen on, "127.0.0.1" or "::1".
    Ser2netProcess(const QString &device, Mode mode, const QString &host = QStringLiteral("127.0.0.1"));
    ~Ser2netProcess();
    Ser2netProcess(const Ser2netProcess &) = delete;
    Ser2netProcess &operator=(const Ser2netProcess &) = delete;

    // The installed program, or an empty string.
    static QString program();
    // The configuration ser2net is given, with the port and the device filled in.
    static QString configuration(const QString &device, Mode mode, const QString &host, quint16 port);

    // False when ser2net did not start or did not listen within 5 s.
    bool started() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // The port as TeleLog takes it: tcp://127.0.0.1:PORT, rfc2217://[::1]:PORT.
    QString url() const;
    // Ends ser2net at once (SIGKILL), as a server that loses its power.
    void kill();
    // What ser2net wrote so far.
    QString log();

    // A TCP port of loopback on which nothing listens at the time.
    static quint16 freePort(const QString &host = QStringLiteral("127.0.0.1"));
    // Whether something listens on the TCP port (of any local address), as the host's tables say.
    static bool listening(quint16 port);

private:
    void stop();

    QProcess m_process;
    QTemporaryDir m_dir;
    Mode m_mode;
    QString m_host;
    quint16 m_port = 0;
    QString m_log;
};
