// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"
#include "platform/terminalwidth.h"

#include <QIODevice>
#include <QList>
#include <QString>

// Progress of a long exchange on standard error: a bar redrawn in place on a terminal, one line per tenth
// otherwise (a log or a pipe), nothing when quiet. On a terminal the line never takes more than the
// terminal's width, so that it never wraps; before the count starts it tells what is being done.
class ProgressReporter
{
public:
    enum class Style
    {
        Bar,
        Lines,
        Quiet
    };

    // Without a block for this long, the line says that the logger has gone silent.
    static constexpr qint64 StallMs = 2000;

    // label names the work ("descarga"); unit what is counted ("bloques"). width: the terminal's; 80 columns
    // when null.
    ProgressReporter(QIODevice *err, const Clock &clock, Style style, QString label, QString unit, int total,
                     const TerminalWidth *width = nullptr);
    ~ProgressReporter();
    ProgressReporter(const ProgressReporter &) = delete;
    ProgressReporter &operator=(const ProgressReporter &) = delete;

    // What is done before the count starts ("buscando el registrador…"), in place of the bar on a terminal.
    void phase(const QString &text);
    // The clock starts here: elapsed time counts from the first call.
    void start();
    void update(int done);
    // For the moments between blocks (each round of the wait for the logger): redraws the line when what it
    // shows has changed, the elapsed seconds, a stall or the terminal's width.
    void refresh();
    // Ends the bar's line, so that what follows starts on a line of its own, or clears a phase; later calls
    // do nothing.
    void finish();

    // Seconds as m:ss, or h:mm:ss from one hour on.
    static QString duration(qint64 seconds);

private:
    struct Sample
    {
        qint64 ms;
        int done;
    };

    QString status(qint64 nowMs) const;
    QString barLine(qint64 nowMs, int width) const;
    void draw(const QString &line, int width);
    void write(const QString &text);
    int columns() const;

    QIODevice *err;
    const Clock &clock;
    Style style;
    QString label;
    QString unit;
    int total;
    const TerminalWidth *width;
    qint64 startMs = 0;
    bool started = false;
    bool drawn = false;
    bool finished = false;
    int done = 0;
    int nextTenth = 1;
    // The blocks' recent arrivals, from which the rate and the time left are measured.
    QList<Sample> samples;
    qint64 lastBlockMs = 0;
    QString phaseText;
    // What the line on the terminal shows now, and at which width it was drawn.
    QString shown;
    int shownWidth = 0;
    int shownPercent = -1;
    qint64 shownSecond = -1;
    qint64 shownSilent = -1;
};
