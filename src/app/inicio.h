// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archivesettings.h"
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
class SessionThread;
class progress;
class coef;
class graficos;
class presenta;
class ConfigRead;
class ConfigWrite;
class Download;
class LiveData;
class SerialProgramming;
class BaseFile;
class TableExport;
class Discovery;
class Operations;

// Where the window's logger session runs: on a thread of its own, so that the window never waits for the
// logger or the archive; or, for tests over fakes that let time pass only while the program waits, on the
// window's own thread, where every exchange then runs to its reply before the click returns.
enum class SessionThreading
{
    OwnThread,
    CallerThread,
};

// The main window. Every operation starts from one of its buttons and works on its MainState; it owns the
// logger session (and with it the six serial channels), the timers and the auxiliary windows.
class inicio : public QWidget, public OperatorWindow
{
    Q_OBJECT
public:
    explicit inicio(const Platform &platform, SessionThreading threading = SessionThreading::OwnThread,
                    QWidget *parent = nullptr);
    ~inicio() override;

    // The start-up sequence: regional check, splash, initial states, discovery. Returns false when the
    // operator chose to end the program in the regional check. startUpFinished() follows once discovery and
    // the reply wait of the configuration read it starts are over: the main window is shown then.
    bool startUp();
    // Discovery, and on success the configuration read, as a click on "Importar Configuracion" starts it.
    void connectLogger();

    MainState &state() override { return m_state; }
    const Platform &platform() const override { return m_platform; }
    LoggerSession &session() override { return *m_session; }
    QObject *eventContext() override { return this; }
    // The logger session's channels MSComm1 to MSComm6. Only for a session on the window's own thread.
    SerialChannel &channel(int n) const;
    const OperatorControls &ui() const override { return m_controls; }
    ProgressView &progressView() override;
    progress &progressWindow() { return *m_progress; }
    presenta *splash() { return m_presenta; }
    graficos *chartWindow() { return m_graficos; }

    // Where the records of downloads and base files are archived; off until the program sets it.
    const ArchiveSettings &archiveSettings() const override { return m_archive; }
    void setArchiveSettings(const ArchiveSettings &settings) { m_archive = settings; }

    // The diagnostic trace: one line per write, printed on the window's background.
    void trace(const QString &text) override;
    QStringList traceLines() const { return m_trace; }
    // Where the trace is printed: the background below the download button, clear of every shown control.
    QRect traceArea() const;
    // The lines printed there: the newest ones that fit, oldest first; older ones scroll away.
    QStringList traceShown() const;

    void setRecordsReady(bool ready) override;
    void closeSplash() override;

    // The operations' handlers, for the buttons and for discovery.
    Operations &operations() { return *m_operations; }
    ConfigRead &configRead();
    ConfigWrite &configWrite();
    Download &download();
    LiveData &liveData();
    SerialProgramming &serialNumber();
    BaseFile &baseFile();
    TableExport &tableExport();
    Discovery &discovery();

    // Controls, under the names the operations know them by.
    QLabel *Label14, *Label16, *Label15, *Label11, *Label1, *Label4, *Label2, *Label6, *Label7, *Label13,
        *Label8, *Label12, *Label5, *Label3, *Label10, *Label9;
    QPushButton *configuracion, *Command2, *Command3, *Command1, *salir, *Command5, *Command4, *Command13,
        *Command43, *Command33;
    // "Graficos": the chart window of the records in memoria, enabled only while there are records.
    QPushButton *Command14;
    QLineEdit *Text2, *Text3, *Text4, *Text5, *Text7, *Text10, *fecha1, *MaskEdBox2;
    QRadioButton *Option1, *Option2, *Option3, *Option4, *Option5, *Option6;
    QCheckBox *Check1;
    QPlainTextEdit *Text60, *RichTextBox1, *RichTextBox2;
    QTimer *Timer1, *Timer4;

    // What salir does; tests replace the end of the process by a hook.
    void setExitHandler(std::function<void()> handler);

    QRadioButton *option(int i) const override; // 1..6
    static quint8 optionCode(int i);            // the interval code of Option i

signals:
    void startUpFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void connectControls();
    void openCoefficients();
    void openCharts();
    void exitProgram();
    QFont traceFont() const;

    class ProgressAdapter;

    Platform m_platform;
    MainState m_state;
    std::unique_ptr<SessionThread> m_sessionThread;
    std::unique_ptr<LoggerSession> m_ownSession;
    LoggerSession *m_session = nullptr;
    OperatorControls m_controls;
    progress *m_progress = nullptr;
    std::unique_ptr<ProgressAdapter> m_progressView;
    presenta *m_presenta = nullptr;
    coef *m_coef = nullptr;
    graficos *m_graficos = nullptr;
    QStringList m_trace;
    ArchiveSettings m_archive{false, {}};
    std::function<void()> m_exit;
    bool m_startingUp = false;
    std::unique_ptr<Operations> m_operations;
};
