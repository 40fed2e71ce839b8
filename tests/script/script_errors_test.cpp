// The error line and exit code for scripts the runner cannot compile or the player cannot serve.
#include "tests/script/fake_media_player.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace lumabar::script {
namespace {

using script::testing::FakeMediaPlayer;
using script::testing::repeated;
using script::testing::run_now;

// A script, the one error line it should give, and a change made to the fresh player before the
// run. By default the player is left as it is, playing a track.
struct Failing {
    std::string script;
    std::string err;
    std::function<void(FakeMediaPlayer&)> setup = [](FakeMediaPlayer&) {};
};

class ScriptErrors : public ::testing::TestWithParam<Failing> {};

TEST_P(ScriptErrors, ReportsOneLineAndExitsWithOne) {
    auto player = std::make_shared<FakeMediaPlayer>();
    GetParam().setup(*player);
    const auto outcome = run_now(GetParam().script, player);
    // Compares the whole list, so a second error line fails the test as well as a wrong one.
    EXPECT_EQ(outcome.err, std::vector<std::string>{GetParam().err});
    EXPECT_TRUE(outcome.out.empty());
    EXPECT_EQ(outcome.exit_code, 1);
}

// Nothing of a script that does not compile is run, not even its complete first line.
class SyntaxErrors : public ScriptErrors {};

// Only the player's counters are checked here; the wording of such errors is covered by
// ScriptErrors. TEST_P belongs to the suite it names, so the inherited
// ReportsOneLineAndExitsWithOne does not run for these scripts.
TEST_P(SyntaxErrors, PerformNothing) {
    auto player = std::make_shared<FakeMediaPlayer>();
    run_now(GetParam().script, player);
    EXPECT_EQ(player->reads, 0);
    EXPECT_TRUE(player->performed.empty());
}

// 30 characters long, so whatever follows it on the first line starts at offset 30 in the expected
// messages.
const std::string tell = "tell application \"Spotify\" to ";
constexpr std::size_t max_script = 256 * 1024;

// The two numbers are the start and end offsets of the offending token, counted from the start of
// the whole script and not of its line. In the two-line script the first line takes 30 + 9 + 1 =
// 40 characters, the second prefix ends at 70 and "next" at 74. When the script ends too early,
// both numbers are its length. A script over the size limit is refused as a whole, at 0:0.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ScriptErrors,
    ::testing::Values(
        Failing{tell, "30:30: syntax error: Expected expression but found end of script. (-2741)"},
        Failing{tell + "name of current",
                "45:45: syntax error: Expected \u201Ctrack\u201D but found end of script. (-2741)"},
        Failing{tell + "playpause now",
                "40:43: syntax error: Expected end of line but found identifier. (-2741)"},
        Failing{tell + "\"abc",
                "34:34: syntax error: Expected \u201C\"\u201D but found end of script. (-2741)"},
        Failing{
            "tell app \"Spotify\" to play",
            "5:8: syntax error: Expected \u201Capplication\u201D but found identifier. (-2741)"},
        Failing{tell + "1 as integer & \"x\"",
                "43:44: syntax error: Expected end of line but found \u201C&\u201D. (-2741)"},
        Failing{tell + "set player state to 1",
                "41:46: syntax error: Expected \u201Cposition\u201D but found \u201Cstate\u201D. "
                "(-2741)"},
        Failing{tell + "1e999",
                "30:35: syntax error: The result of a numeric operation was too large. (-2741)"},
        Failing{tell + "playpause; play",
                "39:40: syntax error: Expected expression but found unknown token. (-2741)"},
        Failing{tell + "playpause\n" + tell + "next",
                "74:74: syntax error: Expected \u201Ctrack\u201D but found end of script. (-2741)"},
        // One byte over 256 KiB, however well formed.
        Failing{tell + "\"" + std::string(max_script - tell.size() - 1, 'a') + "\"",
                "0:0: syntax error: Internal table overflow. (-2707)"}));

// Each script opens with a complete line that would act on the player if lines ran as they were
// parsed. The expected error stays empty because PerformNothing does not look at it. The last
// script breaks the size limit instead of the grammar.
INSTANTIATE_TEST_SUITE_P(
    Grammar, SyntaxErrors,
    ::testing::Values(Failing{tell + "playpause\n" + tell + "next", ""},
                      Failing{tell + "set shuffling to true\n" + tell + "playpause now", ""},
                      Failing{tell + "playpause\n" + tell + std::string(max_script, '1'), ""}));

// Leaves the rest of the reading in place, so only what depends on a track fails. Setting the
// position is among that, since a seek names the track it is meant for.
void no_track(FakeMediaPlayer& p) {
    p.reading.track.reset();
}

// Here the offsets span the expression or command that failed: within braces only the item, as in
// 31:59, not the whole list. A refusal gets its number from what was asked: -1728 for reading a
// property, -10006 for setting one, -1708 for a command. The message for a failed set shows the
// computed value, so "not shuffling" appears as false. In the last script, Total and total are one
// variable, so the failure is the track name at 75 + 8 = 83.
INSTANTIATE_TEST_SUITE_P(
    Player, ScriptErrors,
    ::testing::Values(
        Failing{tell + "name of current track",
                "30:51: execution error: Spotify got an error: Can't get name of current "
                "track. (-1728)",
                no_track},
        Failing{tell + "{artwork url of current track}",
                "31:59: execution error: Spotify got an error: Can't get artwork url of current "
                "track. (-1728)",
                no_track},
        Failing{tell + "set player position to 10",
                "30:55: execution error: Spotify got an error: Can't set player position to 10. "
                "(-10006)",
                no_track},
        Failing{"tell application \"mpv\" to player state",
                "26:38: execution error: mpv got an error: Application isn't running. (-600)",
                [](FakeMediaPlayer& p) { p.read_fault = PlayerFault::NotRunning; }},
        Failing{tell + "playpause",
                "30:39: execution error: Spotify got an error: Application isn't running. (-600)",
                [](FakeMediaPlayer& p) { p.action_fault = PlayerFault::NotRunning; }},
        Failing{tell + "player state",
                "30:42: execution error: Spotify got an error: AppleEvent timed out. (-1712)",
                [](FakeMediaPlayer& p) { p.read_fault = PlayerFault::TimedOut; }},
        Failing{tell + "next track",
                "30:40: execution error: Spotify got an error: Connection is invalid. (-609)",
                [](FakeMediaPlayer& p) { p.action_fault = PlayerFault::Disconnected; }},
        Failing{tell + "player state",
                "30:42: execution error: Spotify got an error: Can't get player state. (-1728)",
                [](FakeMediaPlayer& p) { p.read_fault = PlayerFault::Refused; }},
        Failing{tell + "shuffling",
                "30:39: execution error: Spotify got an error: Can't get shuffling. (-1728)",
                [](FakeMediaPlayer& p) { p.reading.shuffling.reset(); }},
        Failing{tell + "set shuffling to not shuffling",
                "30:60: execution error: Spotify got an error: Can't set shuffling to false. "
                "(-10006)",
                [](FakeMediaPlayer& p) { p.action_fault = PlayerFault::Refused; }},
        Failing{tell + "previous track",
                "30:44: execution error: Spotify got an error: Can't continue previous track. "
                "(-1708)",
                [](FakeMediaPlayer& p) { p.action_fault = PlayerFault::Refused; }},
        Failing{tell + "set Total to 1\n" + tell + "{total, name of current track}",
                "83:104: execution error: Spotify got an error: Can't get name of current "
                "track. (-1728)",
                no_track}));

// A value of the wrong type is reported at the value itself, as in 47:53, not at the whole set
// command. Division works on reals, which is why 1 is shown as 1.0. For the nested lists, the
// first line takes 41 characters and each later one 43, so the 201st wrapping line starts at 41 +
// 200 * 43 = 8641 and its {x} at 8641 + 30 + 9 = 8680: the first 200 levels pass and the next one
// fails.
INSTANTIATE_TEST_SUITE_P(
    Language, ScriptErrors,
    ::testing::Values(
        Failing{tell + "1 / 0", "30:35: execution error: Can't divide 1.0 by zero. (-2701)"},
        Failing{tell + "\"abc\" as integer",
                "30:46: execution error: Can't make \"abc\" into type integer. (-1700)"},
        Failing{tell + "1.0E+10 as integer",
                "30:48: execution error: Can't make 1.0E+10 into type integer. (-1700)"},
        Failing{tell + "not 5", "30:35: execution error: Can't make 5 into type boolean. (-1700)"},
        Failing{tell + "set shuffling to {1, 2}",
                "47:53: execution error: Can't make {1, 2} into type boolean. (-1700)"},
        Failing{tell + "set player position to \"soon\"",
                "53:59: execution error: Can't make \"soon\" into type real. (-1700)"},
        Failing{tell + "Foo & 1",
                "30:33: execution error: The variable Foo is not defined. (-2753)"},
        // Lists nest 200 deep at most, however many lines build them.
        Failing{tell + "set x to 1\n" + repeated(tell + "set x to {x}\n", 201),
                "8680:8683: execution error: Stack overflow. (-2706)"}));

} // namespace
} // namespace lumabar::script

namespace lumabar::script {
namespace {

// The one error line a script ends with.
std::string only_error(const std::string& script) {
    // The substitute text ends with none of the expected messages, so a script with no error or
    // with several fails the caller's check.
    const auto outcome = run_now(script, std::make_shared<FakeMediaPlayer>());
    return outcome.err.size() == 1 ? outcome.err.front() : "not one error line";
}

// Scripts run inside the host: every level of a script costs stack when it is evaluated, so a
// script of thousands of levels is refused instead of ending the process.
TEST(RunawayScripts, FailInsteadOfEndingTheProcess) {
    // All four stay below 256 KiB, the longest at about 240,000 characters, so it is their depth
    // that is refused and not their size. The chain of & has no brackets, yet it counts as deep
    // too, because each & takes everything before it as its left side.
    for (const auto& script : {
             tell + repeated("(", 100000) + "1" + repeated(")", 100000),
             tell + "1" + repeated(" & 1", 60000),
             tell + repeated("not ", 60000) + "true",
             tell + repeated("{", 100000) + repeated("}", 100000),
         }) {
        const auto error = only_error(script);
        EXPECT_TRUE(error.ends_with(": syntax error: Stack overflow. (-2741)")) << error;
    }
    // Nor may a script grow a value until the process runs out of memory, nor copy a large one
    // over and over: a run may make only so much.
    const auto grown = tell + "set x to \"0123456789\"\n" + repeated(tell + "set x to x & x\n", 18);
    // Doubling 10 characters 18 times gives 10 * 2^18 = 2,621,440, which is still allowed.
    EXPECT_EQ(run_now(grown, std::make_shared<FakeMediaPlayer>()).exit_code, 0);
    // Another 22 doublings would reach 10 * 2^40 characters. The second script never holds more
    // than two variables, but its 100 copies add up to about 262 million characters, so the limit
    // has to count all that a run makes and not just what it keeps.
    for (const auto& script : {grown + repeated(tell + "set x to x & x\n", 22),
                               grown + repeated(tell + "set y to x\n", 100)}) {
        const auto error = only_error(script);
        EXPECT_TRUE(error.ends_with(": execution error: Out of memory. (-108)")) << error;
    }
    // A deep script short of the limit still runs.
    const auto nested = run_now(tell + repeated("(", 150) + "1" + repeated(" & 1)", 150),
                                std::make_shared<FakeMediaPlayer>());
    // The innermost 1 and the 150 joined to it make one flat list, since & adds to a list instead
    // of nesting it.
    EXPECT_EQ(nested.out, std::vector<std::string>{"1" + repeated(", 1", 150)});
}

} // namespace
} // namespace lumabar::script
