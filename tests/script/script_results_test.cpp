// What the runner prints for the scripts the widget sends and for the value rules behind them.
#include "tests/script/fake_media_player.hpp"

#include <gtest/gtest.h>

namespace lumabar::script {
namespace {

using script::testing::FakeMediaPlayer;
using script::testing::repeated;
using script::testing::run_now;

struct Printed {
    std::string script; // after `tell application "Spotify" to `
    std::vector<std::string> out;
};

class ScriptResults : public ::testing::TestWithParam<Printed> {};

TEST_P(ScriptResults, PrintsWhatTheRunnerPrints) {
    auto player = std::make_shared<FakeMediaPlayer>();
    const auto outcome = run_now("tell application \"Spotify\" to " + GetParam().script, player);
    EXPECT_EQ(outcome.out, GetParam().out);
    // The streamed front() is evaluated only when the check fails, and then err has a first line
    // to show.
    EXPECT_TRUE(outcome.err.empty()) << outcome.err.front();
    EXPECT_EQ(outcome.exit_code, 0);
    // Every script in this suite only computes or reads, so an action on the player would be a
    // side effect.
    EXPECT_TRUE(player->performed.empty());
}

// In the third query, & between a number and a text makes a list, so the text "," is printed as an
// item between two separators: "42, ,, 215". Division comes before "as", so 215373 / 1000 =
// 215.373 is what becomes 215.
INSTANTIATE_TEST_SUITE_P(
    WidgetQueries, ScriptResults,
    ::testing::Values(
        // Booleans and the state constant & text make lists, which print flattened.
        Printed{"{artist of current track & \";\", artwork url of current track & \";\", id of "
                "current track & \";\", repeating & \";\", shuffling & \";\", player state & "
                "\";\", name of current track}",
                {"Some Artist;, https://i.scdn.co/image/ab67616d0000b273;, "
                 "spotify:track:4uLU6hMCjMI75M1A2tKUQC;, false, ;, true, ;, playing, ;, Some "
                 "Title"}},
        Printed{"{artwork url of current track}", {"https://i.scdn.co/image/ab67616d0000b273"}},
        Printed{"set currentSeconds to (player position as integer) & \",\" & ((duration of "
                "current track) / 1000 as integer)",
                {"42, ,, 215"}},
        Printed{"player position", {"42.4"}},
        Printed{"(duration of current track) / 1000", {"215.373"}},
        Printed{"{repeating is not true, not shuffling, player state is playing}",
                {"true, false, true"}}));

// Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Reals show at most 12 digits
// and switch to an exponent from 10000 up and for very small values such as 1 / 100000. With a
// text on its left, & makes text; with a number or list there, it makes a list. Comparing ignores
// letter case but not type, so "1" = 1 is false. "false and 1 / 0" never divides. An empty text
// still prints one empty line.
INSTANTIATE_TEST_SUITE_P(
    ValueRules, ScriptResults,
    ::testing::Values(
        Printed{"{2.5 as integer, 3.5 as integer, -2.5 as integer, \"42.5\" as integer, true as "
                "integer}",
                {"2, 4, -2, 42, 1"}},
        Printed{"{1 / 3, 4 / 2, 10000 / 1, 9999.5 * 1, 1 / 100000, 0.001 * 1, 536870911 + 1}",
                {"0.333333333333, 2.0, 1.0E+4, 9999.5, 1.0E-5, 0.001, 5.36870912E+8"}},
        Printed{"{1 & 2, \"a\" & 1.5 & true & paused, \"n\" & {1, 2}, {1, {2, 3}} & \"x\"}",
                {"1, 2, a1.5truepaused, n12, 1, 2, 3, x"}},
        Printed{"{\"ABC\" is \"abc\", 1 = 1.0, \"1\" = 1, {1, 2} = {1, 2}, 1 \u2260 2}",
                {"true, true, false, true, true"}},
        Printed{"{-3 * 2 + 1, \"12\" / \"4\", true and false or not false, false and 1 / 0}",
                {"-5, 3.0, true, false"}},
        Printed{"\"\"", {""}}, Printed{"\"a\\nb\"", {"a", "b"}}));

// Used for the later lines only; the fixture puts its own prefix before the first one.
const std::string tell = "tell application \"a\" to ";

// Joining x with itself puts two items side by side without adding a level, so the result stays at
// 200. In the second script, the prefix of 30 and two quotes make up the 32 characters left out of
// the text.
INSTANTIATE_TEST_SUITE_P(
    Limits, ScriptResults,
    ::testing::Values(
        // Lists 200 deep, the most a value may be.
        Printed{"set x to 1\n" + repeated(tell + "set x to {x}\n", 200) + tell + "x & x", {"1, 1"}},
        // A script of exactly 256 KiB.
        Printed{"\"" + std::string(256 * 1024 - 32, 'a') + "\"",
                {std::string(256 * 1024 - 32, 'a')}}));

// The variable outlives its line, the change of application and the empty line between, and its
// name ignores letter case. Only 4 * 2 = 8 is printed, not the 4 of the first line.
TEST(ScriptRun, LaterLinesSeeVariablesAndTheLastResultIsPrinted) {
    auto player = std::make_shared<FakeMediaPlayer>();
    const auto outcome = run_now("tell application \"Spotify\" to set Total to 4\n\n"
                                 "tell application \"mpv\" to total * 2",
                                 player);
    EXPECT_EQ(outcome.out, std::vector<std::string>{"8"});
    EXPECT_EQ(outcome.exit_code, 0);
}

} // namespace
} // namespace lumabar::script
