#pragma once

#include <string>

namespace lumabar {

// A failure at start-up. Fatal ones (no home directory, no HTTP client) end the process with a
// non-zero status; the others are file-system failures after which the process ends cleanly.
struct StartupError {
    bool fatal;
    std::string text;
};

} // namespace lumabar
