#pragma once

#include "platform/host/command_runner.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumabar::testing {

// Runs the thread-default main loop until `done` holds or `limit` has passed; says which.
bool iterate_until(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));

// Asks `check` again and again, running the main loop a little in between, until it holds or
// `limit` has passed; says which. For waiting on another process, never for timing it.
bool poll_until(const std::function<bool()>& check,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// Everything a command reported, in the order it came.
struct CommandRecord {
    std::vector<std::string> out;
    std::vector<std::string> err;
    std::optional<int> exit_code;
    std::optional<std::string> error;
    bool ended = false;
};

// Starts the command and runs the main loop until it has ended.
CommandRecord run_command(host::CommandRunner& runner, const std::vector<std::string>& args);

// `osascript -e SCRIPT` through the runner.
CommandRecord run_script_text(host::CommandRunner& runner, const std::string& script);

} // namespace lumabar::testing
