// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class MessageBoxes;
class RegionalStore;

// The start-up check of the regional settings the program's texts rely on. Returns true when they are right
// or the operator let them be corrected, false when the operator chose to end the program.
bool checkRegionalSettings(RegionalStore &store, MessageBoxes &messages);
