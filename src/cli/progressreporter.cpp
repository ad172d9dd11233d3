// SPDX-License-Identifier: GPL-3.0-or-later
#include "progressreporter.h"

#include <algorithm>

namespace {

constexpr int kWidestBar = 30;
constexpr int kNarrowestBar = 10;
// The rate is measured over the blocks of the last seconds, so that the time left follows a line that slows
// down or picks up again.
constexpr qint64 kRateWindowMs = 10000;
constexpr int kDefaultColumns = 80;

} // namespace

ProgressReporter::ProgressReporter(QIODevice *err, const Clock &clock, Style style, QString label,
                                   QString unit, int total, const TerminalWidth *width)
    : err(err), clock(clock), style(err ? style : Style::Quiet), label(std::move(label)),
      unit(std::move(unit)), total(std::max(total, 1)), width(width)
{}

ProgressReporter::~ProgressReporter()
{
    finish();
}

int ProgressReporter::columns() const
{
    // Narrower than this, no line of progress is worth drawing; the line is cut instead.
    return std::max(width ? width->columns() : kDefaultColumns, 20);
}

void ProgressReporter::phase(const QString &text)
{
    if (style != Style::Bar || finished || started)
        return;
    phaseText = text;
    draw(label + QStringLiteral(": ") + text, columns());
}

void ProgressReporter::start()
{
    startMs = clock.monotonicMs();
    lastBlockMs = startMs;
    samples = {{startMs, done}};
    started = true;
}

void ProgressReporter::update(int blocks)
{
    if (style == Style::Quiet || finished)
        return;
    if (!started)
        start();
    blocks = std::clamp(blocks, 0, total);
    const qint64 now = clock.monotonicMs();
    if (blocks > done)
        lastBlockMs = now;
    done = blocks;
    samples.append({now, done});
    while (samples.size() > 2 && samples.at(1).ms <= now - kRateWindowMs)
        samples.removeFirst();
    if (style == Style::Lines) {
        // A line for every tenth crossed, even when one update crosses several.
        while (nextTenth <= 10 && qint64(done) * 10 >= qint64(nextTenth) * total) {
            write(label + QStringLiteral(": ") + status(now) + u'\n');
            ++nextTenth;
        }
        return;
    }
    refresh();
}

void ProgressReporter::refresh()
{
    if (style != Style::Bar || finished)
        return;
    const int cols = columns();
    if (!started) {
        if (!phaseText.isEmpty() && cols != shownWidth)
            draw(label + QStringLiteral(": ") + phaseText, cols);
        return;
    }
    // Redrawn when a figure it shows changes (the percentage, a second, a stall) or the width does, not for
    // every block.
    const qint64 now = clock.monotonicMs();
    const int percent = int(qint64(done) * 100 / total);
    const qint64 second = (now - startMs) / 1000;
    const qint64 silent = done < total && now - lastBlockMs >= StallMs ? (now - lastBlockMs) / 1000 : -1;
    if (drawn && percent == shownPercent && second == shownSecond && silent == shownSilent &&
        cols == shownWidth && done != total)
        return;
    shownPercent = percent;
    shownSecond = second;
    shownSilent = silent;
    draw(barLine(now, cols), cols);
    drawn = true;
}

void ProgressReporter::finish()
{
    if (finished)
        return;
    finished = true;
    if (drawn)
        write(QStringLiteral("\n"));
    else if (!shown.isEmpty())
        write(u'\r' + QString(shown.size(), u' ') + u'\r');
}

QString ProgressReporter::duration(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString ProgressReporter::status(qint64 nowMs) const
{
    const int percent = int(qint64(done) * 100 / total);
    QString left = QStringLiteral("-:--");
    const Sample &oldest = samples.isEmpty() ? Sample{nowMs, done} : samples.constFirst();
    if (done >= total) {
        left = duration(0);
    } else if (done > oldest.done && nowMs > oldest.ms) {
        const double perMs = double(done - oldest.done) / double(nowMs - oldest.ms);
        left = duration(qint64((total - done) / perMs + 999) / 1000);
    }
    return QStringLiteral("%1/%2 %3, %4%, transcurrido %5, quedan %6")
        .arg(done)
        .arg(total)
        .arg(unit)
        .arg(percent)
        .arg(duration((nowMs - startMs) / 1000), left);
}

QString ProgressReporter::barLine(qint64 nowMs, int cols) const
{
    const int room = cols - 1;
    const int percent = int(qint64(done) * 100 / total);
    const qint64 silentMs = nowMs - lastBlockMs;
    const bool stalled = done < total && silentMs >= StallMs;
    // A stall says so instead of an estimate that would freeze.
    QString full = status(nowMs);
    QString brief = QStringLiteral("%1%").arg(percent);
    if (stalled) {
        const QString silent =
            QStringLiteral("sin datos del registrador desde hace %1 s").arg(silentMs / 1000);
        full = full.left(full.lastIndexOf(QStringLiteral(", quedan "))) + QStringLiteral(", ") + silent;
        brief += QStringLiteral(", ") + silent;
    } else {
        brief += QStringLiteral(", quedan ") + full.mid(full.lastIndexOf(u' ') + 1);
    }
    const auto withBar = [&](const QString &figures) -> QString {
        const int cells = std::min<int>(kWidestBar, room - int(label.size() + figures.size()) - 4);
        if (cells < kNarrowestBar)
            return {};
        const int filled = int(qint64(done) * cells / total);
        return QStringLiteral("%1 [%2%3] %4")
            .arg(label, QString(filled, u'#'), QString(cells - filled, u'.'), figures);
    };
    for (const QString &figures : {full, brief}) {
        if (const QString line = withBar(figures); !line.isEmpty())
            return line;
        const QString line = label + u' ' + figures;
        if (line.size() <= room)
            return line;
    }
    return (label + QStringLiteral(" %1%").arg(percent)).left(room);
}

void ProgressReporter::draw(const QString &text, int cols)
{
    const int room = cols - 1;
    const QString line = text.left(room);
    // Blanks over whatever a longer line left, never past the terminal's edge.
    const qsizetype blanks = std::min<qsizetype>(shown.size(), room) - line.size();
    write(u'\r' + line + QString(std::max<qsizetype>(blanks, 0), u' '));
    shown = line;
    shownWidth = cols;
}

void ProgressReporter::write(const QString &text)
{
    err->write(text.toUtf8());
}
