#pragma once

#include "base/error.hpp"

#include <string>
#include <vector>

namespace lumabar::runners {

// The script given by osascript's -e options, one line per option. Anything else fails with
// the usage line (no script files, no other options).
Result<std::string> script_from_arguments(const std::vector<std::string>& args);

} // namespace lumabar::runners
