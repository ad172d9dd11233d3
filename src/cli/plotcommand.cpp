// SPDX-License-Identifier: GPL-3.0-or-later
#include "subcommands.h"

#include "archive/archiving.h"
#include "archiveaccess.h"
#include "data/basefilecopy.h"
#include "data/proceso.h"
#include "data/series.h"
#include "memoryfiles.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>

#include <memory>
#include <tuple>

namespace {

const QString kPng = QStringLiteral("png");
const QString kSize = QStringLiteral("size");
const QString kQuantities = QStringLiteral("quantities");
const QString kSerial = QStringLiteral("serial");
const QString kArchive = QStringLiteral("archive");
const QString kFrom = QStringLiteral("from");
const QString kTo = QStringLiteral("to");
// Rows 6 to 4098 of a memory image, two records each: what one chart of an image holds.
constexpr int kFirstRecordRow = 6;
constexpr qsizetype kImageRecords = 2 * (kMemo + 1 - kFirstRecordRow);
const QString kDefaultSize = QStringLiteral("1600x1000");
constexpr int kMaxSide = 8000;
// A full memory draws in well under a second; a module that takes this long is stuck.
constexpr int kModuleTimeoutMs = 60000;

// telelog-plot's status for an image without records.
constexpr int kModuleNoRecords = 3;

// The archived records of a station's period laid out as a memory image from row 6 on, two to a row, so that
// the module decodes them as it decodes a base file.
std::optional<QByteArray> archiveImage(Invocation &run, qint64 serial, ExitStatus *status)
{
    QDateTime from, to;
    for (const auto &[name, bound, end] : {std::tuple{kFrom, &from, false}, std::tuple{kTo, &to, true}}) {
        if (!run.args.isSet(name))
            continue;
        const std::optional<QDateTime> at = periodBound(run.args.value(name), end);
        if (!at) {
            *status =
                run.usageError(QStringLiteral("--%1 takes yyyy-MM-dd or yyyy-MM-ddTHH:mm:ss").arg(name));
            return std::nullopt;
        }
        *bound = *at;
    }
    QString error;
    const std::unique_ptr<Archive> archive = openArchive(run, &error);
    const auto records = archive ? archive->periodRecords(serial, from, to, &error) : std::nullopt;
    if (!records) {
        *status = run.fail(ExitStatus::ArchiveFailed, error);
        return std::nullopt;
    }
    if (qsizetype(records->size()) > kImageRecords) {
        *status = run.usageError(QStringLiteral("the period holds %1 records, one chart at most %2: give a "
                                                "shorter --from and --to")
                                     .arg(records->size())
                                     .arg(kImageRecords));
        return std::nullopt;
    }
    // Erased memory before and after the records: rows 0 to 5 carry nothing that is drawn.
    QByteArray image(kBaseFileBytes, '\xFF');
    for (std::size_t i = 0; i < records->size(); ++i)
        image.replace(qsizetype(kFirstRecordRow * Memoria::Cols + i * 32), 32, (*records)[i].left(32));
    return image;
}

ExitStatus run(Invocation &run)
{
    const bool fromArchive = run.args.isSet(kArchive);
    const QStringList positional = run.args.positionalArguments();
    if (fromArchive == !positional.isEmpty())
        return run.usageError(QStringLiteral("plot takes either a base file or --archive"));
    const QString basePath = fromArchive ? QString() : positional.first();
    float Nserie = 0;
    qint64 archiveSerial = 0;
    if (fromArchive) {
        const std::optional<qint64> serial = serialFromDigits(run.args.value(kSerial).toLatin1());
        if (!serial || *serial == 0)
            return run.usageError(
                QStringLiteral("--archive needs --serial, the logger's serial number, as in "
                               "2080057"));
        archiveSerial = *serial;
        Nserie = float(*serial);
    } else if (run.args.isSet(kFrom) || run.args.isSet(kTo)) {
        return run.usageError(QStringLiteral("--from and --to choose a period of the archive (--archive)"));
    } else if (run.args.isSet(kSerial)) {
        const std::optional<float> value = serialNumberValue(run.args.value(kSerial));
        if (!value)
            return run.usageError(QStringLiteral("--serial takes the eight digits of the serial number, "
                                                 "as in 02080057, not '%1'")
                                      .arg(run.args.value(kSerial)));
        Nserie = *value;
    }
    const QString pngPath = run.args.value(kPng);
    if (pngPath.isEmpty())
        return run.usageError(QStringLiteral("--png takes the name of the image to write"));
    if (!fromArchive && samePath(pngPath, basePath))
        return run.usageError(QStringLiteral("%1 would replace the base file it is made from").arg(pngPath));

    const QString size = run.args.isSet(kSize) ? run.args.value(kSize) : kDefaultSize;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$")).match(size);
    const int width = m.hasMatch() ? m.captured(1).toInt() : 0;
    const int height = m.hasMatch() ? m.captured(2).toInt() : 0;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return run.usageError(QStringLiteral("--size takes WIDTHxHEIGHT in pixels, each 1 to %1, not '%2'")
                                  .arg(kMaxSide)
                                  .arg(size));

    QStringList moduleArgs{QStringLiteral("--serial"), QString::number(double(Nserie), 'f', 0),
                           QStringLiteral("--size"), size};
    if (run.args.isSet(kQuantities)) {
        QString bad;
        const std::optional<QList<Quantity>> quantities = parseQuantities(run.args.value(kQuantities), &bad);
        if (!quantities)
            return run.usageError(QStringLiteral("--quantities: unknown quantity '%1'; the quantities are "
                                                 "temp, rh, rain, wind, pressure, radiation, evaporation")
                                      .arg(bad));
        if (quantities->contains(Quantity::Evaporacion) && !isEvaporationModel(Nserie))
            return run.usageError(QStringLiteral("--quantities: evaporation needs the serial number of an "
                                                 "evaporation model (--serial)"));
        QStringList names;
        for (Quantity q : *quantities)
            names.append(quantityName(q));
        moduleArgs << QStringLiteral("--quantities") << names.join(u',');
    }
    if (run.env.plotModule.isEmpty())
        return run.fail(ExitStatus::DrawingFailed,
                        QStringLiteral("the drawing module telelog-plot is not installed"));

    QString error;
    std::optional<QByteArray> content;
    if (fromArchive) {
        ExitStatus status = ExitStatus::Done;
        content = archiveImage(run, archiveSerial, &status);
        if (!content)
            return status;
    } else {
        content = run.env.files->readPrefix(basePath, kBaseFileBytes, &error);
        if (!content)
            return run.fail(ExitStatus::FileFailed,
                            QStringLiteral("cannot read %1: %2").arg(basePath, error));
    }

    // The drawing needs Qt's Gui, Widgets and Charts, which this program does not link: a module of its own
    // draws the base file's bytes offscreen and hands back the PNG.
    QProcess module;
    module.start(run.env.plotModule, moduleArgs);
    if (!module.waitForStarted())
        return run.fail(ExitStatus::DrawingFailed,
                        QStringLiteral("cannot run %1: %2").arg(run.env.plotModule, module.errorString()));
    module.write(*content);
    module.closeWriteChannel();
    if (!module.waitForFinished(kModuleTimeoutMs)) {
        module.kill();
        module.waitForFinished();
        return run.fail(ExitStatus::DrawingFailed,
                        QStringLiteral("%1 did not finish").arg(run.env.plotModule));
    }
    const QByteArray png = module.readAllStandardOutput();
    const QString said = QString::fromLocal8Bit(module.readAllStandardError()).trimmed().section(u'\n', -1);
    if (module.exitStatus() != QProcess::NormalExit)
        return run.fail(ExitStatus::DrawingFailed, QStringLiteral("%1 stopped").arg(run.env.plotModule));
    if (module.exitCode() == kModuleNoRecords)
        return fromArchive ? run.fail(ExitStatus::ArchiveFailed,
                                      QStringLiteral("the archive holds no records of %1 in that period")
                                          .arg(archiveSerial))
                           : run.fail(ExitStatus::FileFailed,
                                      QStringLiteral("%1 holds no records to draw").arg(basePath));
    if (module.exitCode() != 0 || png.isEmpty())
        return run.fail(ExitStatus::DrawingFailed, said.isEmpty() ? QStringLiteral("no image drawn") : said);

    if (!run.env.files->writeAll(pngPath, png, &error))
        return run.fail(ExitStatus::FileFailed, QStringLiteral("cannot write %1: %2").arg(pngPath, error));
    run.print(pngPath + u'\n');
    return ExitStatus::Done;
}

} // namespace

CommandSpec plotCommand()
{
    CommandSpec spec;
    spec.name = QStringLiteral("plot");
    spec.summary = QStringLiteral("Draw the charts of a base file (.rgt) or of the archive into a PNG image");
    spec.details = QStringLiteral("One panel per quantity on one time axis, as the window's Graficos draws "
                                  "them, drawn without a display.");
    spec.synopsis = QStringLiteral("(FILE.rgt [--serial NUMBER] | --archive --serial NUMBER [--from WHEN] "
                                   "[--to WHEN]) --png OUT.png [--size WxH] [--quantities LIST]");
    spec.arguments = {
        {QStringLiteral("FILE.rgt"),
         QStringLiteral("The base file: a raw memory image of the logger (not with --archive)."), true}};
    spec.declare = [](QCommandLineParser &parser) {
        parser.addOption(
            QCommandLineOption(kPng, QStringLiteral("Write the image to FILE."), QStringLiteral("FILE")));
        parser.addOption(QCommandLineOption(
            kSize, QStringLiteral("The image's size in pixels (default 1600x1000)."), QStringLiteral("WxH")));
        parser.addOption(QCommandLineOption(
            kQuantities,
            QStringLiteral(
                "The panels, in order, comma-separated: temp, rh, rain, wind, pressure, radiation, "
                "evaporation. Without it every quantity the logger measures."),
            QStringLiteral("LIST")));
        parser.addOption(QCommandLineOption(
            kSerial,
            QStringLiteral("The logger's eight-digit serial number (02080057): it decides whether there is "
                           "evaporation. Without it there is none."),
            QStringLiteral("NUMBER")));
        parser.addOption(QCommandLineOption(
            kArchive,
            QStringLiteral("Draw a period of the station archive instead of a base file: the records of the "
                           "logger --serial (as in 2080057), at most one memory's worth.")));
        parser.addOption(QCommandLineOption(
            kFrom, QStringLiteral("With --archive: the first moment, yyyy-MM-dd or yyyy-MM-ddTHH:mm:ss."),
            QStringLiteral("WHEN")));
        parser.addOption(QCommandLineOption(
            kTo, QStringLiteral("With --archive: the last moment (a date alone: to its end)."),
            QStringLiteral("WHEN")));
    };
    spec.run = run;
    return spec;
}
