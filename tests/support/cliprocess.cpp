// SPDX-License-Identifier: GPL-3.0-or-later
#include "cliprocess.h"

#include <QElapsedTimer>

#include <signal.h>

#ifndef TELELOG_CLI_PATH
#error "TELELOG_CLI_PATH must name the telelog-cli executable"
#endif

CliProcess::CliProcess() : m_env(QProcessEnvironment::systemEnvironment())
{
    m_env.insert(QStringLiteral("TELELOG_ARCHIVE"), archivePath());
}

CliProcess::~CliProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString CliProcess::program()
{
    return QStringLiteral(TELELOG_CLI_PATH);
}

void CliProcess::setEnv(const QString &name, const QString &value)
{
    m_env.insert(name, value);
}

bool CliProcess::start(const QStringList &arguments)
{
    m_out.clear();
    m_err.clear();
    m_process.setProcessEnvironment(m_env);
    m_process.start(program(), arguments);
    return m_process.waitForStarted(5000);
}

bool CliProcess::finish(int timeoutMs)
{
    const bool ended = m_process.waitForFinished(timeoutMs);
    collect();
    return ended;
}

int CliProcess::run(const QStringList &arguments, int timeoutMs)
{
    if (!start(arguments) || !finish(timeoutMs))
        return -1;
    return exitStatus();
}

void CliProcess::signal(int number)
{
    if (m_process.state() == QProcess::Running)
        ::kill(pid_t(m_process.processId()), number);
}

int CliProcess::exitStatus() const
{
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QByteArray CliProcess::out()
{
    collect();
    return m_out;
}

QByteArray CliProcess::err()
{
    collect();
    return m_err;
}

QStringList CliProcess::errLines()
{
    QStringList lines = QString::fromUtf8(err()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool CliProcess::waitForErr(const QByteArray &text, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!err().contains(text)) {
        if (m_process.state() != QProcess::Running || elapsed.elapsed() > timeoutMs)
            return false;
        m_process.waitForReadyRead(50);
    }
    return true;
}

bool CliProcess::waitForOut(const QByteArray &text, int count, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (out().count(text) < count) {
        if (m_process.state() != QProcess::Running || elapsed.elapsed() > timeoutMs)
            return false;
        m_process.waitForReadyRead(50);
    }
    return true;
}

void CliProcess::collect()
{
    m_out += m_process.readAllStandardOutput();
    m_err += m_process.readAllStandardError();
}
