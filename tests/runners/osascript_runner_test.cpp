// The runner's events, as the command service sees them.
#include "platform/runners/osascript_runner.hpp"
#include "tests/script/fake_media_player.hpp"
#include "tests/support/run_loop.hpp"

#include <gtest/gtest.h>

namespace lumabar::runners {
namespace {

using script::testing::FakeMediaPlayer;

// Runs the arguments through a fresh runner and returns its events in order, each as a word for
// its kind and then its text. The callbacks share ownership of the log, so it stays valid for as
// long as one of them exists.
std::vector<std::string> event_log(const std::vector<std::string>& args, bool& any_inside_start) {
    OsascriptRunner runner(std::make_shared<FakeMediaPlayer>());
    auto log = std::make_shared<std::vector<std::string>>();
    host::CommandEvents events;
    events.on_stdout = [log](std::string l) { log->push_back("out " + l); };
    events.on_stderr = [log](std::string l) { log->push_back("err " + l); };
    events.on_close = [log](host::CommandExit e) {
        log->push_back("close " + std::to_string(e.code.value_or(-1)));
    };
    events.on_error = [log](std::string e) { log->push_back("error " + e); };
    EXPECT_TRUE(runner.start(args, events));
    // Read before the main loop turns again, so an entry here can only have come from inside
    // start.
    any_inside_start = !log->empty();
    // Output lines carry the prefix "out " or "err ", so a printed text that begins with "close"
    // cannot end the wait early.
    lumabar::testing::iterate_until(
        [&] { return !log->empty() && log->back().starts_with("close"); });
    return *log;
}

struct Events {
    std::vector<std::string> args;
    std::vector<std::string> log;
};

class RunnerEvents : public ::testing::TestWithParam<Events> {};

TEST_P(RunnerEvents, ComeLaterFromTheMainLoopAndEndWithTheExitCode) {
    // Starts as true, so the check below passes only if event_log has really cleared it.
    bool inside_start = true;
    EXPECT_EQ(event_log(GetParam().args, inside_start), GetParam().log);
    EXPECT_FALSE(inside_start);
}

// A result with a line break arrives as one event for each line.
INSTANTIATE_TEST_SUITE_P(
    Osascript, RunnerEvents,
    ::testing::Values(
        Events{{"-e", "tell application \"Spotify\" to \"a\\nb\""}, {"out a", "out b", "close 0"}},
        Events{{"-e", "tell application \"Spotify\" to playpause"}, {"close 0"}},
        Events{{"-e", "tell application \"Spotify\" to"},
               {"err 29:29: syntax error: Expected expression but found end of script. (-2741)",
                "close 1"}},
        Events{{"-x"}, {"err usage: osascript -e statement [-e statement ...]", "close 1"}}));

} // namespace
} // namespace lumabar::runners
