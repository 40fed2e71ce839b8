// Script text through the engine: lexer, parser and evaluator with its limits, against a player
// in memory that answers at once.
#include "platform/script/script_session.hpp"
#include "tests/script/fake_media_player.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumabar::script;
    auto player = std::make_shared<lumabar::script::testing::FakeMediaPlayer>();
    bool ended = false;
    run_script(std::string_view(reinterpret_cast<const char*>(data), size), player,
               [&](ScriptOutcome outcome) {
                   ended = true;
                   if (outcome.exit_code != 0 && outcome.err.empty()) __builtin_trap();
               });
    // The player answers at once, so every run ends before it returns.
    if (!ended) __builtin_trap();
    return 0;
}
