#pragma once

#include "base/error.hpp"

#include <span>
#include <string>
#include <string_view>

namespace lumabar {

// What a start of the program is for. Help and Version print and end before anything else.
enum class StartFor { Run, Toggle, Help, Version };

// Reads the options in order: the first --help or --version decides, as does an unknown
// option, which fails naming it.
Result<StartFor> read_command_line(std::span<const std::string_view> args);

// What --help prints.
std::string help_text();

// What --version prints: the program's name and version, one line.
std::string version_text(std::string_view version);

} // namespace lumabar
