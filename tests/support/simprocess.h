// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs tools/logger-sim on a pseudo-terminal for end-to-end tests.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

class SimProcess
{
public:
    explicit SimProcess(const QStringList &arguments = {});
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // False when the simulator did not start or print its device path.
    bool started() const { return !m_path.isEmpty(); }
    QString devicePath() const { return m_path; }
    // Lines of the simulator's events file so far.
    QStringList events() const;
    // What the simulator printed on standard error so far (deviations from the protocol).
    QString errors();
    void stop();

    static QString program();

private:
    QProcess m_process;
    QTemporaryDir m_dir;
    QString m_path;
    QString m_errors;
};
