#pragma once

#include "platform/host/command_runner.hpp"

#include <string>

namespace lumabar::gtk {

// Runs a real program, no shell involved, reading its output line by line on the main loop.
class ProcessRunner final : public host::CommandRunner {
  public:
    explicit ProcessRunner(std::string program) : program_(std::move(program)) {}
    Result<void> start(const std::vector<std::string>& args, host::CommandEvents events) override;

  private:
    std::string program_;
};

} // namespace lumabar::gtk
