// SPDX-License-Identifier: GPL-3.0-or-later
#include "progressreporter.h"

#include <algorithm>

namespace {

constexpr int kBarCells = 30;

} // namespace

ProgressReporter::ProgressReporter(QIODevice *err, const Clock &clock, Style style, QString label,
                                   QString unit, int total)
    : err(err), clock(clock), style(err ? style : Style::Quiet), label(std::move(label)),
      unit(std::move(unit)), total(std::max(total, 1))
{}

ProgressReporter::~ProgressReporter()
{
    finish();
}

void ProgressReporter::start()
{
    startMs = clock.monotonicMs();
    started = true;
}

void ProgressReporter::update(int done)
{
    if (style == Style::Quiet || finished)
        return;
    if (!started)
        start();
    done = std::clamp(done, 0, total);
    const qint64 elapsedMs = clock.monotonicMs() - startMs;
    const int percent = int(qint64(done) * 100 / total);
    if (style == Style::Lines) {
        // A line for every tenth crossed, even when one update crosses several.
        while (nextTenth <= 10 && qint64(done) * 10 >= qint64(nextTenth) * total) {
            write(status(done, elapsedMs) + u'\n');
            ++nextTenth;
        }
        return;
    }
    // A terminal is redrawn when the figures it shows change, not for every block.
    const qint64 second = elapsedMs / 1000;
    if (percent == lastPercent && second == lastSecond && done != total)
        return;
    lastPercent = percent;
    lastSecond = second;
    const int cells = int(qint64(done) * kBarCells / total);
    QString line =
        QStringLiteral("%1 [%2%3] %4")
            .arg(label, QString(cells, u'#'), QString(kBarCells - cells, u'.'), status(done, elapsedMs));
    const qsizetype width = line.size();
    // Blanks over whatever a longer line left.
    if (width < lastWidth)
        line += QString(lastWidth - width, u' ');
    lastWidth = width;
    write(u'\r' + line);
    drawn = true;
}

void ProgressReporter::finish()
{
    if (finished)
        return;
    finished = true;
    if (drawn)
        write(QStringLiteral("\n"));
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

QString ProgressReporter::status(int done, qint64 elapsedMs) const
{
    const int percent = int(qint64(done) * 100 / total);
    // Nothing done yet tells nothing of the rate.
    const QString left =
        done > 0 ? duration((elapsedMs * (total - done) / done + 999) / 1000) : QStringLiteral("-:--");
    const QString figures = QStringLiteral("%1/%2 %3, %4%, transcurrido %5, quedan %6")
                                .arg(done)
                                .arg(total)
                                .arg(unit)
                                .arg(percent)
                                .arg(duration(elapsedMs / 1000), left);
    return style == Style::Lines ? label + QStringLiteral(": ") + figures : figures;
}

void ProgressReporter::write(const QString &text)
{
    err->write(text.toUtf8());
}
