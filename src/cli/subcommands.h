// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands.h"

// The subcommands, one source file each.
CommandSpec portsCommand();
CommandSpec probeCommand();
CommandSpec configCommand();
CommandSpec downloadCommand();
CommandSpec exportCommand();
CommandSpec plotCommand();
CommandSpec liveCommand();
CommandSpec archiveCommand();
CommandSpec serveCommand();
