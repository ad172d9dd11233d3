#pragma once

#include "commands.h"

// The subcommands, one source file each.
CommandSpec portsCommand();
CommandSpec exportCommand();
