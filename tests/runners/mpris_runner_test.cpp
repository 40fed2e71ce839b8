// The runner against a fake MPRIS player on a private session bus: Spotify's quirks, the calls
// each script makes, and the cached connection.
#include "platform/mpris/mpris_names.hpp"
#include "platform/runners/osascript_runner.hpp"
#include "tests/mpris/fake_mpris_player.hpp"
#include "tests/support/run_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>

namespace lumabar::runners {
namespace {

using lumabar::testing::CommandRecord;
using mpris::testing::FakeMprisPlayer;
using mpris::testing::FakeMprisState;
using mpris::testing::FakeTrack;

// Joining text to text gives one string, but joining a boolean or the player state to text gives a
// two-item list, so the artist prints as "Some Artist;" and repeating as "false, ;".
const std::string now_playing =
    "{artist of current track & \";\", artwork url of current track & \";\", id of current "
    "track & \";\", repeating & \";\", shuffling & \";\", player state & \";\", name of current "
    "track}";
// A number joined to text makes a list, and list items are printed with ", " between them: 0, the
// comma and 215 come out as "0, ,, 215".
const std::string timestamp = "set currentSeconds to (player position as integer) & \",\" & "
                              "((duration of current track) / 1000 as integer)";

FakeTrack spotify_track() {
    return {
        "/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC",       true,     "Some Title", {"Some Artist"},
        "https://open.spotify.com/image/ab67616d0000b273", 215373000};
}

// Each test gets its own player and runner. The player is declared first, so it is constructed
// before the runner and destroyed after it.
class FakeSpotify : public ::testing::Test {
  protected:
    // Runs before the test body, so a case's setup can change the track through its pointer-like
    // access or take it away.
    void SetUp() override { spotify.state.track = spotify_track(); }
    // Error ranges in the expected output count from the start of this whole script: the prefix is
    // 30 characters, so a failing "player state" (12 characters) is reported as 30:42.
    CommandRecord run(const std::string& body) {
        return lumabar::testing::run_script_text(runner, "tell application \"Spotify\" to " + body);
    }

    FakeMprisPlayer spotify{"spotify"};
    OsascriptRunner runner;
};

// One case: setup alters the player's state, then the script runs and its output is compared
// whole. The name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
struct Quirk {
    std::string name;
    std::function<void(FakeMprisState&)> setup;
    std::string script;
    std::vector<std::string> out;
    // Left out by cases that succeed. The expected exit code follows from it: 0 when empty, 1
    // otherwise.
    std::vector<std::string> err = {};
};

class SpotifyQuirks : public FakeSpotify, public ::testing::WithParamInterface<Quirk> {};

TEST_P(SpotifyQuirks, ReadAsSpotifysScriptingShowsThem) {
    GetParam().setup(spotify.state);
    const auto record = run(GetParam().script);
    EXPECT_EQ(record.out, GetParam().out);
    EXPECT_EQ(record.err, GetParam().err);
    EXPECT_EQ(record.exit_code, GetParam().err.empty() ? 0 : 1);
}

// A missing position reads as 0, while a missing track or loop status is an error on the
// expression that asked for it. The NoTrack path counts as no track although the title is still
// set. The range 31:54 arises because the opening brace takes offset 30 and "artist of current
// track" is 23 characters long.
INSTANTIATE_TEST_SUITE_P(
    Mpris, SpotifyQuirks,
    ::testing::Values(
        Quirk{"PathIdAndOldArtworkHost",
              [](FakeMprisState&) {},
              now_playing,
              {"Some Artist;, https://i.scdn.co/image/ab67616d0000b273;, "
               "spotify:track:4uLU6hMCjMI75M1A2tKUQC;, false, ;, false, ;, playing, ;, Some "
               "Title"}},
        Quirk{"PlainStringId",
              [](FakeMprisState& s) {
                  // An id that is already a Spotify URI must come through unchanged, whereas the
                  // path form is rewritten from its last segment.
                  s.track->id = "spotify:track:4uLU6hMCjMI75M1A2tKUQC";
                  s.track->id_is_path = false;
              },
              "id of current track",
              {"spotify:track:4uLU6hMCjMI75M1A2tKUQC"}},
        Quirk{"NoPosition",
              [](FakeMprisState& s) { s.position_us.reset(); },
              timestamp,
              {"0, ,, 215"}},
        Quirk{"SeveralArtists",
              [](FakeMprisState& s) {
                  s.track->artists = {"Some Artist", "Another"};
              },
              "artist of current track",
              {"Some Artist, Another"}},
        Quirk{"RepeatingOneTrack",
              [](FakeMprisState& s) { s.loop_status = "Track"; },
              "{repeating, player state}",
              {"true, playing"}},
        Quirk{"NoCurrentTrack",
              [](FakeMprisState& s) { s.track.reset(); },
              now_playing,
              {},
              {"31:54: execution error: Spotify got an error: Can't get artist of current "
               "track. (-1728)"}},
        Quirk{"NoTrackPath",
              [](FakeMprisState& s) { s.track->id = "/org/mpris/MediaPlayer2/TrackList/NoTrack"; },
              "name of current track",
              {},
              {"30:51: execution error: Spotify got an error: Can't get name of current track. "
               "(-1728)"}},
        Quirk{"ReadOnlyShuffle",
              [](FakeMprisState& s) { s.shuffle_read_only = true; },
              "set shuffling to not shuffling",
              {},
              {"30:60: execution error: Spotify got an error: Can't set shuffling to true. "
               "(-10006)"}},
        Quirk{"NoLoopStatus",
              [](FakeMprisState& s) { s.loop_status.reset(); },
              "repeating",
              {},
              {"30:39: execution error: Spotify got an error: Can't get repeating. (-1728)"}}),
    [](const auto& info) { return info.param.name; });

// The calls are the whole traffic expected at the player, in order, so a superfluous query fails a
// case just as a missing one does.
struct Calls {
    std::string name;
    std::function<void(FakeMprisState&)> setup;
    std::string script;
    std::vector<std::string> calls; // member and arguments
};

class SpotifyCalls : public FakeSpotify, public ::testing::WithParamInterface<Calls> {};

TEST_P(SpotifyCalls, AreTheMprisCallsTheScriptMeans) {
    GetParam().setup(spotify.state);
    const auto record = run(GetParam().script);
    EXPECT_EQ(record.exit_code, 0) << ::testing::PrintToString(record.err);
    std::vector<std::string> calls;
    for (const auto& c : spotify.calls())
        calls.push_back(c.member + " " + c.arguments);
    EXPECT_EQ(calls, GetParam().calls);
}

const auto unchanged = [](FakeMprisState&) {};
// Arguments are compared as GVariant text, hence the trailing comma of a one-item tuple here and
// the type words such as int64 in the cases below.
const std::string get_all = "GetAll ('org.mpris.MediaPlayer2.Player',)";

// Plain commands go out alone, while scripts that depend on the current state fetch it first with
// one GetAll. The toggles work from that answer: shuffle that is off is set to true, and a loop
// status of Playlist is set to None.
INSTANTIATE_TEST_SUITE_P(
    Mpris, SpotifyCalls,
    ::testing::Values(
        Calls{"OneRoundTripPerQuery", unchanged, now_playing, {get_all}},
        Calls{"PlayPause", unchanged, "playpause", {"PlayPause ()"}},
        Calls{"Play", unchanged, "play", {"Play ()"}},
        Calls{"Next", unchanged, "next track", {"Next ()"}},
        Calls{"Previous", unchanged, "previous track", {"Previous ()"}},
        Calls{"PlayTrack",
              unchanged,
              "play track \"spotify:track:7ouMYWpwJ422jRcDASZB7P\"",
              {"OpenUri ('spotify:track:7ouMYWpwJ422jRcDASZB7P',)"}},
        Calls{"SeekByTrackPath",
              unchanged,
              "set player position to 53.75",
              {get_all, "SetPosition (objectpath '/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC', "
                        "int64 53750000)"}},
        Calls{"SeekRelativeForStringId",
              [](FakeMprisState& s) {
                  // SetPosition takes an object path, which a text id cannot supply, so the seek
                  // becomes relative to the position just read: 53.75 s less 42 s is the expected
                  // 11750000 microseconds.
                  s.track->id = "spotify:track:4uLU6hMCjMI75M1A2tKUQC";
                  s.track->id_is_path = false;
              },
              "set player position to 53.75",
              {get_all, "Seek (int64 11750000,)"}},
        Calls{"ToggleShuffle",
              unchanged,
              "set shuffling to not shuffling",
              {get_all, "Set ('org.mpris.MediaPlayer2.Player', 'Shuffle', <true>)"}},
        Calls{"RepeatOn",
              unchanged,
              "set repeating to (repeating is not true)",
              {get_all, "Set ('org.mpris.MediaPlayer2.Player', 'LoopStatus', <'Playlist'>)"}},
        Calls{"RepeatOff",
              [](FakeMprisState& s) { s.loop_status = "Playlist"; },
              "set repeating to (repeating is not true)",
              {get_all, "Set ('org.mpris.MediaPlayer2.Player', 'LoopStatus', <'None'>)"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(FakeSpotify, AWriteChangesWhatTheNextQueryReads) {
    run("set player position to 53.75");
    run("playpause");
    // 53.75 rounds to 54. The answer has to come from a new query, since the state fetched for the
    // seek predates both writes.
    EXPECT_EQ(run(timestamp).out, std::vector<std::string>{"54, ,, 215"});
    EXPECT_EQ(run("player state").out, std::vector<std::string>{"paused"});
}

TEST_F(FakeSpotify, QueriesShareOneConnection) {
    run(now_playing);
    run(timestamp);
    // A second runner object must use the same connection, so the cache cannot belong to a single
    // runner.
    OsascriptRunner another;
    lumabar::testing::run_script_text(another, "tell application \"Spotify\" to playpause");
    std::set<std::string> senders;
    for (const auto& c : spotify.calls())
        senders.insert(c.sender);
    EXPECT_EQ(senders.size(), 1u);
    // Two queries and one command. Without this count, a single sender could also mean that some
    // calls never arrived.
    EXPECT_EQ(spotify.calls().size(), 3u);
}

TEST_F(FakeSpotify, QueriesUnderWayTogetherShareOneRoundTrip) {
    // The bubble's artwork poll and the widget's track poll, started in the same turn.
    std::vector<std::string> artwork, track;
    int ended = 0;
    // The callbacks hold references to the locals above, so the loop has to turn until both
    // scripts have closed. A failed ASSERT_TRUE in here leaves only the lambda, not the test.
    const auto start = [&](const std::string& body, std::vector<std::string>& out) {
        host::CommandEvents events;
        events.on_stdout = [&out](std::string line) { out.push_back(line); };
        events.on_close = [&ended](host::CommandExit) { ++ended; };
        ASSERT_TRUE(runner.start({"-e", "tell application \"Spotify\" to " + body}, events));
    };
    // The test does not turn the loop between the two starts, so the second script begins while
    // the first still waits for its answer.
    start("{artwork url of current track}", artwork);
    start(now_playing, track);
    ASSERT_TRUE(lumabar::testing::iterate_until([&] { return ended == 2; }));
    EXPECT_EQ(artwork, std::vector<std::string>{"https://i.scdn.co/image/ab67616d0000b273"});
    ASSERT_EQ(track.size(), 1u);
    EXPECT_TRUE(track[0].starts_with("Some Artist;, https://i.scdn.co/image/")) << track[0];
    // One GetAll answered both scripts, though they asked for different properties.
    EXPECT_EQ(spotify.calls().size(), 1u);

    run("player state"); // a later query asks again
    EXPECT_EQ(spotify.calls().size(), 2u);
}

TEST_F(FakeSpotify, APlayerThatQuitIsNotRunning) {
    // Leaving the bus must give the "isn't running" error, not the time-out that a silent player
    // gives.
    spotify.quit();
    const auto record = run("player state");
    EXPECT_EQ(record.err, std::vector<std::string>{"30:42: execution error: Spotify got an error: "
                                                   "Application isn't running. (-600)"});
    EXPECT_EQ(record.exit_code, 1);
}

// A player that hangs: the script fails with the player's time-out once the call's time limit
// has passed, and the main loop turns all the while.
TEST_F(FakeSpotify, APlayerThatNeverAnswersTimesOutWhileTheLoopRuns) {
    // The player stays on the bus and records the call but sends no reply, which sets this case
    // apart from one that has quit.
    spotify.withholding = true;
    int ticks = 0;
    // Fires every second while the script waits. The check for two ticks at the end therefore
    // needs a call time limit of more than two seconds. The unary plus turns the lambda into the
    // plain function pointer GLib takes.
    const guint timer = g_timeout_add(
        1000,
        +[](gpointer count) -> gboolean {
            ++*static_cast<int*>(count);
            return G_SOURCE_CONTINUE;
        },
        &ticks);
    const auto began = std::chrono::steady_clock::now();
    const auto record = run("player state");
    const auto waited = std::chrono::steady_clock::now() - began;
    // The callback asks to be kept, so the timer must be removed before ticks goes out of scope.
    g_source_remove(timer);
    EXPECT_EQ(record.err, std::vector<std::string>{"30:42: execution error: Spotify got an error: "
                                                   "AppleEvent timed out. (-1712)"});
    EXPECT_EQ(record.exit_code, 1);
    ASSERT_EQ(spotify.calls().size(), 1u); // asked once, and never answered
    // Rules out an early failure that merely carries the time-out's message.
    EXPECT_GE(waited, std::chrono::milliseconds(mpris::mpris_call_timeout_ms));
    // A loop held for the whole wait would have fired the timer once at the most.
    EXPECT_GE(ticks, 2);
}

// The bus could start this player on demand (its service file is installed for the test's
// bus); the runner must not.
TEST_F(FakeSpotify, APlayerThatIsNotRunningIsNeverStarted) {
    const char* marker = g_getenv("LUMABAR_AUTOSTART_MARKER");
    ASSERT_NE(marker, nullptr) << "run through ctest: the test bus needs its service file";
    // A marker left by an earlier run would look like a started player. Removing a file that does
    // not exist is no error.
    std::filesystem::remove(marker);
    const auto record = lumabar::testing::run_script_text(
        runner, "tell application \"Autostartable\" to playpause");
    // The longer application name moves the range: the prefix is 36 characters here, and
    // "playpause" adds 9.
    EXPECT_EQ(record.err, std::vector<std::string>{"36:45: execution error: Autostartable got an "
                                                   "error: Application isn't running. (-600)"});
    // The error alone would not prove the point, as the bus could have launched the player all the
    // same.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

} // namespace
} // namespace lumabar::runners
