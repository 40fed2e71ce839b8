#pragma once

#include "platform/host/command_runner.hpp"
#include "platform/script/media_player.hpp"

#include <memory>

namespace lumabar::runners {

// Stands in for the system program "osascript": runs the -e script in process against the
// player and reports output, error lines and exit code as that program would.
class OsascriptRunner final : public host::CommandRunner {
  public:
    OsascriptRunner(); // players over MPRIS, on one bus connection shared by all such runners
    explicit OsascriptRunner(std::shared_ptr<script::MediaPlayer> player);

    // Never fails: a usage or script error is reported like the program reports it.
    Result<void> start(const std::vector<std::string>& args, host::CommandEvents events) override;

  private:
    std::shared_ptr<script::MediaPlayer> player_;
};

} // namespace lumabar::runners
