// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archivesettings.h"
#include "mainstate.h"
#include "platform/platform.h"

#include <QString>

#include <functional>

class QCheckBox;
class QDate;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QObject;
class LoggerSession;

// The main window's controls that the operations set, under their names.
struct OperatorControls
{
    QLabel *Label1 = nullptr, *Label3 = nullptr, *Label4 = nullptr;
    QPushButton *configuracion = nullptr, *Command1 = nullptr, *Command2 = nullptr, *Command3 = nullptr,
                *Command4 = nullptr, *Command13 = nullptr, *Command33 = nullptr, *Command43 = nullptr;
    QLineEdit *Text2 = nullptr, *Text3 = nullptr, *Text4 = nullptr, *Text5 = nullptr, *Text7 = nullptr,
              *Text10 = nullptr, *fecha1 = nullptr, *MaskEdBox2 = nullptr;
    QCheckBox *Check1 = nullptr;
    QPlainTextEdit *Text60 = nullptr, *RichTextBox2 = nullptr;
    QTimer *Timer1 = nullptr, *Timer4 = nullptr;
};

// The progress window as the operations drive it.
class ProgressView
{
public:
    virtual ~ProgressView() = default;
    virtual void setTitle(const QString &title) = 0;
    virtual void showWindow() = 0;
    virtual void showBar(int maximum) = 0;
    virtual void setBar(int value) = 0;
    virtual void hideBar() = 0;
    virtual void setCancelVisible(bool visible) = 0;
    virtual void setElapsed(const QString &text) = 0;
    virtual void closeWindow() = 0;
    // What the cancel button does.
    virtual void onCancel(std::function<void()> cancel) = 0;
};

// What an operation needs of the main window; the window implements it.
class OperatorWindow
{
public:
    virtual ~OperatorWindow() = default;

    virtual MainState &state() = 0;
    virtual const Platform &platform() const = 0;
    // The logger session the exchanges run in, on a thread of its own (or, for tests, on the window's).
    virtual LoggerSession &session() = 0;
    // The object the operations receive the session's events through: it lives on the window's thread, so
    // that every event is handled there.
    virtual QObject *eventContext() = 0;
    virtual const OperatorControls &ui() const = 0;
    virtual ProgressView &progressView() = 0;
    virtual QRadioButton *option(int i) const = 0; // 1..6
    // Where the records of downloads and base files are archived.
    virtual const ArchiveSettings &archiveSettings() const = 0;

    // The diagnostic trace: one line per write, printed on the window's background.
    virtual void trace(const QString &text) = 0;
    // Command1 enabled with the caption that invites the operator to connect again.
    void offerReconnect();
    // Enables the buttons an operation gives back when it ends: Command43, Command13, Command2, configuracion
    // and Command4.
    void enableOperations();
    // Whether memoria holds a whole image whose records can be charted: a download the export has decoded, or
    // a base file copied to its end. False from the moment an image starts to replace it.
    virtual void setRecordsReady(bool ready) = 0;
    virtual void closeSplash() = 0;
    // Shows hora in MaskEdBox2 as a time of day.
    void showHora();
    void showFecha(const QDate &date);

    // From the moment an operation asks for an exchange until its reply wait is over (a discovery: until its
    // last probe), the window starts no other exchange: clicks on the other operations are ignored, so that
    // two exchanges never run on one port.
    void beginWait() { ++m_waits; }
    void endWait() { m_waits = qMax(0, m_waits - 1); }
    bool waiting() const { return m_waits > 0; }

    // The CSV whose save the export asked the session for; empty when none is under way.
    QString &savingCsv() { return m_savingCsv; }

    Clock &clock() const { return *platform().clock; }
    MessageBoxes &messages() const { return *platform().messages; }

private:
    int m_waits = 0;
    QString m_savingCsv;
};

// What an operation tells the operator when the logger does not count as connected or does not answer.
QString noLoggerText();
