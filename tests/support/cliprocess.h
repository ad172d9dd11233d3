// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs the telelog-cli executable as a script or a timer would: arguments, environment, working folder, its
// exit status and what it wrote on each stream.

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

class CliProcess
{
public:
    CliProcess();
    ~CliProcess();
    CliProcess(const CliProcess &) = delete;
    CliProcess &operator=(const CliProcess &) = delete;

    static QString program();

    void setWorkingDirectory(const QString &dir) { m_process.setWorkingDirectory(dir); }
    // The archive the program uses unless TELELOG_ARCHIVE is set otherwise.
    QString archivePath() const { return m_archiveDir.filePath(QStringLiteral("archive.sqlite")); }
    // Added to the test's own environment.
    void setEnv(const QString &name, const QString &value);

    bool start(const QStringList &arguments);
    // True when the program ended on its own within timeoutMs (a crash counts as ending, with status -1).
    bool finish(int timeoutMs = 60000);
    // Starts, then waits; the exit status, or -1 when it did not end by itself.
    int run(const QStringList &arguments, int timeoutMs = 60000);
    // Sends a signal (SIGINT, SIGTERM) to the running program.
    void signal(int number);

    int exitStatus() const;
    QByteArray out();
    QByteArray err();
    QStringList errLines();
    // Waits until standard error holds text, as a progress line shows that work has begun.
    bool waitForErr(const QByteArray &text, int timeoutMs);
    // Waits until standard output holds text at least count times.
    bool waitForOut(const QByteArray &text, int count, int timeoutMs);

private:
    void collect();

    // Each run archives into a folder of its own, never into the user's archive, unless a test names another.
    QTemporaryDir m_archiveDir;
    QProcess m_process;
    QProcessEnvironment m_env;
    QByteArray m_out;
    QByteArray m_err;
};
