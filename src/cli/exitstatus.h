// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a script can branch on when telelog-cli ends.
enum class ExitStatus : int
{
    Done = 0,
    // Unknown command or option, a missing or surplus argument, a value that cannot stand.
    BadUsage = 2,
    // The port cannot be opened or is busy, or nothing answers an exchange's first request in time.
    NoLogger = 3,
    // The logger answered, then the exchange went wrong (echo, confirmation, surplus byte, silence).
    ExchangeFailed = 4,
    // A file could not be read or written, or a base file holds no records to draw.
    FileFailed = 5,
    // The station archive could not be opened, read or written (the download's files are written all the
    // same).
    ArchiveFailed = 6,
    // The drawing module (telelog-plot) is missing or could not make the image.
    DrawingFailed = 7,
    // The web service could not listen on its address (taken, not the host's, not allowed).
    ListenFailed = 8,
    // Ended by SIGINT or SIGTERM before its work was done, as shells report such an end (128 + the signal).
    StoppedByInterrupt = 130,
    StoppedByTerminate = 143,
};
