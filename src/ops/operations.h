// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class OperatorWindow;
class BaseFile;
class ConfigRead;
class ConfigWrite;
class Discovery;
class Download;
class LiveData;
class SerialProgramming;
class TableExport;

// Every operation of the main window and the wiring of the window's controls to them: the operations'
// buttons, the interval options, the clock check box, the timers of the clock display and of the elapsed
// time, the progress window's cancel, and what the logger session reports of the line. The main window makes
// one; the tests' stand-in for the window makes one too.
class Operations
{
public:
    explicit Operations(OperatorWindow &w);
    ~Operations();
    Operations(const Operations &) = delete;
    Operations &operator=(const Operations &) = delete;

    // Connects the controls; done once, with the window's controls in their initial states.
    void connectControls();
    // Discovery, and on success the configuration read, as a click on "Importar Configuracion" starts it.
    // over() runs once the sequence is over: discovery declined or failed, or the read's reply wait done.
    void connectLogger(const std::function<void()> &over = {});

    ConfigRead &configRead() { return *m_configRead; }
    ConfigWrite &configWrite() { return *m_configWrite; }
    Download &download() { return *m_download; }
    LiveData &liveData() { return *m_liveData; }
    SerialProgramming &serialNumber() { return *m_serialNumber; }
    BaseFile &baseFile() { return *m_baseFile; }
    TableExport &tableExport() { return *m_tableExport; }
    Discovery &discovery() { return *m_discovery; }

private:
    void clockCheckBox();
    void clockTick();
    void elapsedTick();

    OperatorWindow &w;
    std::unique_ptr<Discovery> m_discovery;
    std::unique_ptr<ConfigRead> m_configRead;
    std::unique_ptr<ConfigWrite> m_configWrite;
    std::unique_ptr<Download> m_download;
    std::unique_ptr<LiveData> m_liveData;
    std::unique_ptr<SerialProgramming> m_serialNumber;
    std::unique_ptr<BaseFile> m_baseFile;
    std::unique_ptr<TableExport> m_tableExport;
    std::unique_ptr<QObject> m_waitingKeys;
};
