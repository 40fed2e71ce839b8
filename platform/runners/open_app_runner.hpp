#pragma once

#include "platform/host/command_runner.hpp"

namespace lumabar::runners {

// Stands in for `open -a NAME`: launches the installed desktop application whose name or
// desktop id is NAME, ignoring case.
class OpenAppRunner final : public host::CommandRunner {
  public:
    // Never fails: an unknown application is reported like the program reports it.
    Result<void> start(const std::vector<std::string>& args, host::CommandEvents events) override;
};

} // namespace lumabar::runners
