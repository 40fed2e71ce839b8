#pragma once

#include "base/error.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumabar::host {

// How a finished command ended: an exit code, or the signal that ended it.
struct CommandExit {
    std::optional<int> code;
    std::optional<int> signal;
};

// Every stdout and stderr line arrives (without its line break) before on_close; on_error
// replaces on_close when the command fails while running. Events arrive on the main loop,
// never from inside start().
struct CommandEvents {
    std::function<void(std::string)> on_stdout;
    std::function<void(std::string)> on_stderr;
    std::function<void(CommandExit)> on_close;
    std::function<void(std::string)> on_error;
};

// Runs one kind of program: a real process, or an in-process stand-in with the same events.
class CommandRunner {
  public:
    virtual ~CommandRunner() = default;
    // Fails when the command cannot be started; then no event follows.
    virtual Result<void> start(const std::vector<std::string>& args, CommandEvents events) = 0;
};

} // namespace lumabar::host
