// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A stand-in for the main window for the tests of the operations: the window's form with its controls under
// their names, the progress window, the diagnostic trace as a list, and the operations wired to them, with
// the logger session on the test's thread. Nothing of the main window's own (start-up, splash, charts,
// coefficients, the trace's painting) is built.

#include "ops/mainstate.h"
#include "ops/operatorwindow.h"
#include "platform/platform.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class SerialChannel;
class LoggerSession;
class Operations;
class progress;
class BaseFile;
class ConfigRead;
class ConfigWrite;
class Discovery;
class Download;
class LiveData;
class SerialProgramming;
class TableExport;

class OperatorWindowDouble : public QWidget, public OperatorWindow
{
    Q_OBJECT
public:
    explicit OperatorWindowDouble(const Platform &platform);
    ~OperatorWindowDouble() override;

    MainState &state() override { return m_state; }
    const Platform &platform() const override { return m_platform; }
    LoggerSession &session() override { return *m_session; }
    QObject *eventContext() override { return this; }
    const OperatorControls &ui() const override { return m_controls; }
    ProgressView &progressView() override;
    QRadioButton *option(int i) const override;
    const ArchiveSettings &archiveSettings() const override { return m_archive; }
    void setArchiveSettings(const ArchiveSettings &settings) { m_archive = settings; }
    void trace(const QString &text) override { m_trace.append(text); }
    void setRecordsReady(bool ready) override { m_recordsReady = ready; }
    void closeSplash() override { ++m_splashCloses; }

    SerialChannel &channel(int n) const;
    progress &progressWindow() { return *m_progress; }
    QStringList traceLines() const { return m_trace; }
    bool recordsReady() const { return m_recordsReady; }
    int splashCloses() const { return m_splashCloses; }
    void connectLogger();

    ConfigRead &configRead();
    ConfigWrite &configWrite();
    Download &download();
    LiveData &liveData();
    SerialProgramming &serialNumber();
    BaseFile &baseFile();
    TableExport &tableExport();
    Discovery &discovery();

    // The form's controls, under the names the operations know them by.
    QLabel *Label1, *Label3, *Label4;
    QPushButton *configuracion, *Command1, *Command2, *Command3, *Command4, *Command13, *Command33,
        *Command43;
    QLineEdit *Text2, *Text3, *Text4, *Text5, *Text7, *Text10, *fecha1, *MaskEdBox2;
    QRadioButton *Option1, *Option2, *Option3, *Option4, *Option5, *Option6;
    QCheckBox *Check1;
    QPlainTextEdit *Text60, *RichTextBox2;
    QTimer *Timer1, *Timer4;

private:
    class ProgressAdapter;

    Platform m_platform;
    MainState m_state;
    std::unique_ptr<LoggerSession> m_session;
    OperatorControls m_controls;
    progress *m_progress = nullptr;
    std::unique_ptr<ProgressAdapter> m_progressView;
    ArchiveSettings m_archive{false, {}};
    QStringList m_trace;
    bool m_recordsReady = false;
    int m_splashCloses = 0;
    std::unique_ptr<Operations> m_operations;
};
