// SPDX-License-Identifier: GPL-3.0-or-later
// telelog-plot: the drawing module of the command line's plot. It reads a memory image (the bytes of a base
// file), or with --records the archive's raw records of a period, on standard input and writes the PNG of the
// chart panels to standard output, drawn offscreen. The command line runs it as a separate program so that
// it needs no Gui, Widgets or Charts of its own.
//
// With --et0, the input ends with the ET0 of the period's days, as et0Lines() writes them.
//
// Exit statuses: 0 PNG written; 2 bad arguments; 3 the image holds no records; 4 the input is not as long as
// --length says; 1 the PNG could not be made.

#include "chartimage.h"
#include "data/basefilecopy.h"
#include "platform/hoststdin.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>

namespace {

constexpr int kMaxSide = 8000;

// Standard error carries one line per failure; Qt's notes about the host (a missing runtime folder, fonts)
// are not failures of the plot.
void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "telelog-plot: %s\n", qPrintable(message));
}

int fail(int status, const QString &message)
{
    std::fprintf(stderr, "telelog-plot: %s\n", qPrintable(message));
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(quietHandler);
    // Never a window: the panels are drawn into an image, with or without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("telelog-plot"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Draws the chart panels of a memory image read on standard input as PNG on standard "
                       "output."));
    parser.addHelpOption();
    const QCommandLineOption serial(QStringLiteral("serial"),
                                    QStringLiteral("Serial number of the logger (decides evaporation)."),
                                    QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Image size."),
                                  QStringLiteral("WxH"), QStringLiteral("1600x1000"));
    const QCommandLineOption quantities(
        QStringLiteral("quantities"),
        QStringLiteral("Panels, comma-separated: temp,rh,rain,wind,pressure,radiation,evaporation."),
        QStringLiteral("LIST"));
    const QCommandLineOption length(
        QStringLiteral("length"),
        QStringLiteral("The bytes the writer sends; an input of any other length is refused."),
        QStringLiteral("BYTES"));
    const QCommandLineOption records(
        QStringLiteral("records"),
        QStringLiteral(
            "The input is records of 32 bytes one after the other, any number of them, not a memory "
            "image."));
    const QCommandLineOption et0(
        QStringLiteral("et0"),
        QStringLiteral("The last BYTES of the input are the days' ET0 as \"YYYY-MM-DD,mm\" lines."),
        QStringLiteral("BYTES"));
    const QCommandLineOption source(QStringLiteral("source"),
                                    QStringLiteral("What the records are of, for the image's title line."),
                                    QStringLiteral("TEXT"));
    parser.addOptions({serial, size, quantities, length, records, et0, source});
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(2, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(2, QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    bool ok = false;
    const float nserie = parser.value(serial).toFloat(&ok);
    if (!ok || nserie < 0)
        return fail(2, QStringLiteral("--serial: not a serial number: %1").arg(parser.value(serial)));

    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$")).match(parser.value(size));
    const QSize imageSize = m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
    if (imageSize.isEmpty() || imageSize.width() > kMaxSide || imageSize.height() > kMaxSide)
        return fail(
            2,
            QStringLiteral("--size: expected WxH, each 1 to %1: %2").arg(kMaxSide).arg(parser.value(size)));

    const bool stored = parser.isSet(records);
    // Twenty years of days, each line at most a date, a comma, a number and the line's end.
    constexpr qint64 kMostEt0Bytes = 20LL * 366 * 32;
    qint64 et0Bytes = 0;
    if (parser.isSet(et0)) {
        et0Bytes = parser.value(et0).toLongLong(&ok);
        if (!ok || et0Bytes < 0 || et0Bytes > kMostEt0Bytes)
            return fail(
                2,
                QStringLiteral("--et0: not a length up to %1: %2").arg(kMostEt0Bytes).arg(parser.value(et0)));
    }
    const qint64 most = (stored ? kMaxChartRecords * kStoredRecordBytes : kBaseFileBytes) + et0Bytes;
    qint64 expected = -1;
    if (parser.isSet(length)) {
        expected = parser.value(length).toLongLong(&ok);
        if (!ok || expected < 0 || expected > most)
            return fail(
                2, QStringLiteral("--length: not a length up to %1: %2").arg(most).arg(parser.value(length)));
    }
    QString error;
    const std::optional<QByteArray> input = readStandardInput(most, &error);
    if (!input)
        return fail(4, QStringLiteral("cannot read standard input: %1").arg(error));
    if (expected >= 0 && input->size() != expected)
        return fail(
            4, QStringLiteral("standard input ended after %1 of %2 bytes").arg(input->size()).arg(expected));
    if (input->size() < et0Bytes)
        return fail(4, QStringLiteral("standard input ended after %1 bytes, before the %2 of the ET0")
                           .arg(input->size())
                           .arg(et0Bytes));
    const QByteArrayView body = QByteArrayView(*input).first(input->size() - et0Bytes);
    if (stored && body.size() % kStoredRecordBytes != 0)
        return fail(4, QStringLiteral("standard input holds %1 bytes of records, not whole records of %2")
                           .arg(body.size())
                           .arg(kStoredRecordBytes));
    const std::optional<QList<DailyValue>> days =
        parseEt0Lines(QByteArrayView(*input).last(et0Bytes), &error);
    if (!days)
        return fail(2, QStringLiteral("--et0: %1").arg(error));

    RecordSeries series = stored ? storedRecordsSeries(body, nserie) : imageSeries(body, nserie);
    series.et0 = *days;
    if (series.isEmpty())
        return fail(3, QStringLiteral("the image holds no records"));

    QList<Quantity> panels = availableQuantities(series);
    if (parser.isSet(quantities)) {
        QString bad;
        const std::optional<QList<Quantity>> asked = parseQuantities(parser.value(quantities), &bad);
        if (!asked)
            return fail(2, QStringLiteral("--quantities: unknown quantity: %1").arg(bad));
        for (Quantity q : *asked)
            if (!panels.contains(q))
                return fail(2, q == Quantity::Et0
                                   ? QStringLiteral("--quantities: et0 is drawn for a period of the archive "
                                                    "over 60 days whose days have an ET0")
                                   : QStringLiteral("--quantities: this logger does not measure %1")
                                         .arg(quantityName(q)));
        panels = *asked;
    }

    const QByteArray png = renderPanelsPng(series, panels, imageSize, std::nullopt, parser.value(source));
    if (png.isEmpty())
        return fail(1, QStringLiteral("the image could not be encoded"));
    QFile output;
    if (!output.open(stdout, QIODevice::WriteOnly) || output.write(png) != png.size() || !output.flush())
        return fail(1, QStringLiteral("cannot write standard output"));
    return 0;
}
