#pragma once

#include "platform/script/media_player.hpp"
#include "platform/script/script_ast.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumabar::script {

// What the runner prints and how it ends.
struct ScriptOutcome {
    std::vector<std::string> out;
    std::vector<std::string> err;
    int exit_code = 0;
};

// Parses the script, then runs its statements in order against the player: each reads the
// player (one reading per statement that needs one) and performs at most one action. The
// result of the last statement is printed; the first error ends the run with exit code 1. A
// syntax error performs nothing. `done` is called once, possibly before this returns.
void run_script(std::string_view text, std::shared_ptr<MediaPlayer> player,
                std::function<void(ScriptOutcome)> done);

} // namespace lumabar::script
