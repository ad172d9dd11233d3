// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace loggersim {

// The logger stores single-byte Windows-1252 text; options arrive as UTF-8.
// Characters that the code page cannot hold become '?'.
std::string utf8ToCp1252(std::string_view utf8);

// Completes or cuts a text to the fixed width of its configuration field.
std::string fitField(std::string text, std::size_t width);

} // namespace loggersim
