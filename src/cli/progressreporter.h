// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"

#include <QIODevice>
#include <QString>

// Progress of a long exchange on standard error: a bar redrawn in place on a terminal, one line per tenth
// otherwise (a log or a pipe), nothing when quiet.
class ProgressReporter
{
public:
    enum class Style
    {
        Bar,
        Lines,
        Quiet
    };

    // label names the work ("download"); unit what is counted ("blocks").
    ProgressReporter(QIODevice *err, const Clock &clock, Style style, QString label, QString unit, int total);
    ~ProgressReporter();
    ProgressReporter(const ProgressReporter &) = delete;
    ProgressReporter &operator=(const ProgressReporter &) = delete;

    // The clock starts here: elapsed and remaining time count from the first call.
    void start();
    void update(int done);
    // Ends the bar's line, so that what follows starts on a line of its own; later calls do nothing.
    void finish();

    // Seconds as m:ss, or h:mm:ss from one hour on.
    static QString duration(qint64 seconds);

private:
    QString status(int done, qint64 elapsedMs) const;
    void write(const QString &text);

    QIODevice *err;
    const Clock &clock;
    Style style;
    QString label;
    QString unit;
    int total;
    qint64 startMs = 0;
    bool started = false;
    bool drawn = false;
    bool finished = false;
    int lastPercent = -1;
    qint64 lastSecond = -1;
    int nextTenth = 1;
    qsizetype lastWidth = 0;
};
