// What a script asks of the player, and how often it reads it.
#include "tests/script/fake_media_player.hpp"
#include "tests/script/small_stack.hpp"

#include <gtest/gtest.h>

namespace lumabar::script {
namespace {

using script::testing::FakeMediaPlayer;
using script::testing::repeated;
using script::testing::run_now;

const std::string tell = "tell application \"Spotify\" to ";

struct Asks {
    std::string script; // after `tell application "Spotify" to `
    std::vector<PlayerAction> performed;
    int reads;
    std::vector<std::string> out = {};
};

class ScriptActions : public ::testing::TestWithParam<Asks> {};

// On a stack of 256 KiB, far short of the host's: lines that finish at once, the player's
// answers included, run one after another in a loop, never one call inside another.
TEST_P(ScriptActions, PerformOnlyWhatTheScriptSays) {
    auto player = std::make_shared<FakeMediaPlayer>();
    ScriptOutcome outcome;
    ASSERT_TRUE(script::testing::run_on_stack(256 * 1024, [&] {
        outcome = run_now("tell application \"Spotify\" to " + GetParam().script, player);
    }));
    EXPECT_EQ(player->performed, GetParam().performed);
    EXPECT_EQ(player->reads, GetParam().reads);
    EXPECT_EQ(outcome.out, GetParam().out);
    EXPECT_EQ(outcome.exit_code, 0);
    for (const auto& app : player->applications)
        EXPECT_EQ(app, "Spotify");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ScriptActions,
    ::testing::Values(
        Asks{"playpause", {TransportAction{Transport::PlayPause}}, 0},
        Asks{"play", {TransportAction{Transport::Play}}, 0},
        Asks{"next track", {TransportAction{Transport::NextTrack}}, 0},
        Asks{"previous track", {TransportAction{Transport::PreviousTrack}}, 0},
        Asks{"play track \"spotify:track:7ouMYWpwJ422jRcDASZB7P\"",
             {OpenTrackAction{"spotify:track:7ouMYWpwJ422jRcDASZB7P"}},
             0},
        Asks{"set shuffling to not shuffling", {SetShufflingAction{false}}, 1},
        Asks{"set repeating to (repeating is not true)", {SetRepeatingAction{true}}, 1},
        Asks{"set player position to 53.75",
             {SeekAction{53.75, "/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC", 42.4}},
             1},
        // A whole query is one reading of the player.
        Asks{"{artist of current track & \";\", artwork url of current track & \";\", id of "
             "current track & \";\", repeating & \";\", shuffling & \";\", player state & \";\", "
             "name of current track}",
             {},
             1,
             {"Some Artist;, https://i.scdn.co/image/ab67616d0000b273;, "
              "spotify:track:4uLU6hMCjMI75M1A2tKUQC;, false, ;, true, ;, playing, ;, Some "
              "Title"}},
        // Each line reads the player afresh, after what the line before it did.
        Asks{"playpause\ntell application \"Spotify\" to player state",
             {TransportAction{Transport::PlayPause}},
             1,
             {"playing"}},
        // Thousands of lines that finish at once.
        Asks{"set n to 0\n" + repeated(tell + "set n to n + 1\n", 5000) + tell + "n",
             {},
             0,
             {"5000"}},
        // Thousands of lines whose reads and commands the player answers at once.
        Asks{"playpause\n" + repeated(tell + "shuffling\n" + tell + "playpause\n", 2999) + tell +
                 "shuffling",
             std::vector<PlayerAction>(3000, TransportAction{Transport::PlayPause}),
             3000,
             {"true"}}));

} // namespace
} // namespace lumabar::script
