// SPDX-License-Identifier: GPL-3.0-or-later
#include "simprocess.h"

#include <QFile>

#ifndef LOGGER_SIM_PATH
#error "LOGGER_SIM_PATH must name the logger-sim executable"
#endif

QString SimProcess::program()
{
    return QStringLiteral(LOGGER_SIM_PATH);
}

SimProcess::SimProcess(const QStringList &arguments)
{
    QStringList args = arguments;
    args << QStringLiteral("--events") << m_dir.filePath(QStringLiteral("events.log"))
         << QStringLiteral("--exit-on-stdin-eof");
    m_process.start(program(), args);
    if (!m_process.waitForStarted(5000))
        return;
    for (int i = 0; i < 50 && !m_process.canReadLine(); ++i)
        m_process.waitForReadyRead(100);
    if (m_process.canReadLine())
        m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
}

SimProcess::~SimProcess()
{
    stop();
}

void SimProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(2000)) {
        m_process.terminate();
        if (!m_process.waitForFinished(2000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QStringList SimProcess::events() const
{
    QFile file(m_dir.filePath(QStringLiteral("events.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString SimProcess::errors()
{
    m_errors += QString::fromLocal8Bit(m_process.readAllStandardError());
    return m_errors;
}
