// SPDX-License-Identifier: GPL-3.0-or-later
// Merges one memory image into an archive, as a station PC's program would, so that tests can run several at
// once or cut one off between two batches.
//
// archive_merge_child URL IMAGE SERIAL [--wait-after-batch K]      (SERIAL: the eight characters)
// Prints "added N already M conflicts C" and exits 0; on an archive error one line on standard error, exit 6.
// With --wait-after-batch it prints "batch K" after the K-th batch and reads one line from standard input
// before it goes on.

#include "archive/archive.h"
#include "data/serialnumber.h"
#include "simmemory.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    // The database driver's own warnings (a statement it cannot free on a lost connection) are not the
    // program's report: standard error holds only the archive's one line.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtFatalMsg)
            std::cerr << text.toStdString() << std::endl;
    });
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 && args.size() != 6)
        return 2;
    const int waitAfter = args.size() == 6 ? args.at(5).toInt() : 0;

    QFile file(args.at(2));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QString serial = args.at(3);
    const std::vector<DecodedRecord> records =
        decodeRecords(*memoriaOf(file.readAll()), kMemo, SerialNumber::fromText(serial).value_or(SerialNumber()).decoderValue());

    QString error;
    const std::optional<ArchiveTarget> target = parseArchiveUrl(args.at(1), &error);
    if (!target) {
        std::cerr << error.toStdString() << std::endl;
        return 6;
    }
    ArchiveResult<std::unique_ptr<Archive>> archive = Archive::open(*target, Archive::Access::Create);
    if (!archive) {
        std::cerr << archive.error().text().toStdString() << std::endl;
        return 6;
    }
    ArchivedDownload info;
    info.serial = serial;
    info.at = QDateTime(QDate(2016, 9, 7), QTime(10, 15));
    info.port = QStringLiteral("child");
    info.csvFile = args.at(2) + QStringLiteral(".csv");
    info.rgtFile = args.at(2);
    int batches = 0;
    const ArchiveResult<MergeCounts> counts = (*archive)->merge(info, records, [&](int, int) {
        if (++batches != waitAfter)
            return;
        std::cout << "batch " << batches << std::endl;
        std::string line;
        std::getline(std::cin, line);
    });
    if (!counts) {
        std::cerr << counts.error().text().toStdString() << std::endl;
        return 6;
    }
    std::cout << "added " << counts->added << " already " << counts->alreadyArchived << " conflicts "
              << counts->conflicts.size() << std::endl;
    return 0;
}
