// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/files.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One file a command writes.
struct OutputFile
{
    QString path;
    QByteArray bytes;
};

// How writing a group of files ended.
struct OutputWrite
{
    bool ok = false;
    // The names written, in the group's order: all of them, or on failure those that stay on disk.
    QStringList written;
    // On failure, the one sentence of the file that failed.
    QString error;
};

// Writes files that belong together (a download's memory image and its CSV) under names that replace
// nothing: the names as given when none of them is taken, otherwise all with "_2", else all with "_3", and so
// on (numberedName), one number for the whole group. Each file is written new, so another program that picks
// the same number at the same moment never replaces it nor has it replaced: the one that comes second moves
// on to the next number, removing what it had written under the first. A file that fails for another reason
// ends the group; the files before it stay, and are listed.
OutputWrite writeUnderFreeNumber(Files &files, const QList<OutputFile> &group);

// Writes each file of the group over any older one of that name, in order, as a command does with names the
// user gave; stops at the first failure, the files before it staying.
OutputWrite writeReplacing(Files &files, const QList<OutputFile> &group);
