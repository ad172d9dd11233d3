// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputfiles.h"

#include "data/numberedname.h"

namespace {

// Far more downloads than a day can hold; past it something else is wrong with the folder.
constexpr int kLastNumber = 9999;

} // namespace

// An empty group succeeds at number 1 with nothing written.
OutputWrite writeUnderFreeNumber(Files &files, const QList<OutputFile> &group)
{
    OutputWrite result;
    for (int number = 1; number <= kLastNumber; ++number) {
        // The list starts afresh for each number, so a result names only files that are still on
        // disk, not those taken back under an earlier number.
        QStringList written;
        bool taken = false;
        for (const OutputFile &file : group) {
            const QString name = numberedName(file.path, number);
            QString error;
            const Files::NewFile outcome = files.writeNew(name, file.bytes, &error);
            if (outcome == Files::NewFile::Written) {
                written.append(name);
                continue;
            }
            if (outcome == Files::NewFile::Failed) {
                result.written = written;
                result.error = error;
                return result;
            }
            // The name exists already. If the image went out under this number but the CSV's name
            // is taken, the image is removed below and both are tried again under the next number.
            taken = true;
            break;
        }
        if (!taken) {
            result.ok = true;
            result.written = written;
            return result;
        }
        // The group keeps one number: what went under this one is taken back.
        for (const QString &name : std::as_const(written))
            files.remove(name, nullptr);
    }
    // Reached only when each number from 1 to kLastNumber met a taken name; ok stays false and the
    // list of written names stays empty.
    result.error = QStringLiteral("no se puede escribir %1: ya hay %2 archivos con ese nombre y un número")
                       .arg(group.isEmpty() ? QString() : group.first().path)
                       .arg(kLastNumber);
    return result;
}

OutputWrite writeReplacing(Files &files, const QList<OutputFile> &group)
{
    OutputWrite result;
    for (const OutputFile &file : group) {
        // The call fills the error text directly, and ok stays false.
        if (!files.writeAll(file.path, file.bytes, &result.error))
            return result;
        result.written.append(file.path);
    }
    result.ok = true;
    return result;
}
