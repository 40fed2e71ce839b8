// The runner against a real MPRIS player nobody here wrote: mpv with Debian's mpv-mpris, on a
// private session bus, playing three generated tones addressed as `tell application "mpv"`.
// mpv-mpris 0.7.1 reports Shuffle wrongly, so shuffling is left to the fake player's tests.
#include "platform/runners/osascript_runner.hpp"
#include "temp_dir.hpp"
#include "tests/mpris/mpv_process.hpp"
#include "tests/mpris/test_audio.hpp"
#include "tests/support/run_loop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace lumabar::runners {
namespace {

using lumabar::testing::CommandRecord;

// The tones are generated once for the suite, while each test starts its own mpv, so no pause,
// position or repeat setting carries over from one test to the next.
class RealMpv : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        plugin_ = mpris::testing::mpv_mpris_plugin();
        folder_ = new test::TempDir;
        const std::vector<std::pair<std::string, std::string>> tracks{
            {"Alpha", "Artist A"}, {"Beta", "Artist B"}, {"Gamma", "Artist C"}};
        for (const auto& [title, artist] : tracks) {
            files_.push_back((folder_->path() / (title + ".wav")).string());
            mpris::testing::write_tone_wav(files_.back(), title, artist, 20);
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        // The list is static: if the suite ran again in the same process, new paths would
        // otherwise be appended to those of the deleted folder.
        files_.clear();
    }

    void SetUp() override {
        // Skipping here also keeps the test body from running, so mpv_ is never used while null.
        if (!plugin_) GTEST_SKIP() << "mpv and mpv-mpris are not installed";
        mpv_ = std::make_unique<mpris::testing::MpvProcess>(*plugin_, files_);
        // Readiness is judged by the first tone's title. Until it can be read, a query's output
        // does not match and polling goes on.
        ASSERT_TRUE(eventually("name of current track", "Alpha")) << "mpv did not come up";
    }

    CommandRecord run(const std::string& body) {
        return lumabar::testing::run_script_text(runner_, "tell application \"mpv\" to " + body);
    }
    // The player applies a command in its own time: ask until it shows.
    bool eventually(const std::string& body, const std::string& line) {
        return lumabar::testing::poll_until(
            [&] { return run(body).out == std::vector<std::string>{line}; });
    }
    // Success shows only that the command was accepted without output, so tests that need its
    // effect follow up with eventually().
    void expect_done(const std::string& body) {
        const auto record = run(body);
        EXPECT_EQ(record.exit_code, 0) << body << ": " << ::testing::PrintToString(record.err);
        EXPECT_TRUE(record.out.empty()) << body;
    }

    static inline std::optional<std::string> plugin_;
    static inline test::TempDir* folder_ = nullptr;
    static inline std::vector<std::string> files_;
    std::unique_ptr<mpris::testing::MpvProcess> mpv_;
    OsascriptRunner runner_;
};

TEST_F(RealMpv, ReadsTheCurrentTrack) {
    // The 20 s tone is reported in milliseconds, 20000.
    EXPECT_EQ(run("{artist of current track, name of current track, duration of current track, "
                  "player state}")
                  .out,
              std::vector<std::string>{"Artist A, Alpha, 20000, playing"});
    // The player chooses its own ids, so the test asks only that there is one.
    const auto id = run("id of current track");
    ASSERT_EQ(id.out.size(), 1u);
    EXPECT_FALSE(id.out.front().empty());
}

TEST_F(RealMpv, PlaysAndPauses) {
    expect_done("playpause");
    EXPECT_TRUE(eventually("player state", "paused"));
    expect_done("playpause");
    EXPECT_TRUE(eventually("player state", "playing"));
}

TEST_F(RealMpv, SeeksWithinTheTrack) {
    // Paused first, so that playback does not move the position while it is being polled.
    expect_done("playpause");
    ASSERT_TRUE(eventually("player state", "paused"));
    expect_done("set player position to 7.5");
    // mpv-mpris seeks to a nearby point rather than the exact one, and may report the point
    // asked for before the one reached: read position and timestamp in one query.
    std::string line;
    // An empty answer parses as 0, which lies outside the range, so polling continues. The last
    // line read is kept for the check below and for the failure message.
    EXPECT_TRUE(lumabar::testing::poll_until([&] {
        const auto record = run("{player position, (player position as integer) & \",\" & "
                                "((duration of current track) / 1000 as integer)}");
        line = record.out.empty() ? "" : record.out.front();
        const double position = std::strtod(line.c_str(), nullptr);
        return position > 7 && position < 8;
    })) << line;
    // strtod stops at the first comma and so yields the exact position. Rounded to the nearest
    // integer, it must match the second item of the same answer: 7.5 expects a line ending in ",
    // 8, ,, 20", and 7.4 one ending in ", 7, ,, 20".
    const double position = std::strtod(line.c_str(), nullptr);
    EXPECT_TRUE(
        line.ends_with(", " + std::to_string(std::lround(std::nearbyint(position))) + ", ,, 20"))
        << line;
}

TEST_F(RealMpv, GoesToTheNextAndPreviousTrack) {
    expect_done("next track");
    // Waiting for Beta matters for the next step too: "previous track" sent before the change
    // shows would not start from a known track.
    EXPECT_TRUE(eventually("{name of current track, artist of current track}", "Beta, Artist B"));
    expect_done("previous track");
    EXPECT_TRUE(eventually("name of current track", "Alpha"));
}

TEST_F(RealMpv, SetsRepeating) {
    EXPECT_EQ(run("repeating").out, std::vector<std::string>{"false"});
    // Repeating was just read as false, so "is not true" evaluates to true and switches it on.
    expect_done("set repeating to (repeating is not true)");
    EXPECT_TRUE(eventually("repeating", "true"));
    expect_done("set repeating to false");
    EXPECT_TRUE(eventually("repeating", "false"));
}

TEST_F(RealMpv, IsNotRunningOnceEnded) {
    // The query below is made once, without polling, so the player has to be off the bus by the
    // time stop() returns. Its range starts at 26, the length of the prefix with the shorter name.
    mpv_->stop();
    const auto record = run("player state");
    EXPECT_EQ(record.err, std::vector<std::string>{"26:38: execution error: mpv got an error: "
                                                   "Application isn't running. (-600)"});
    EXPECT_EQ(record.exit_code, 1);
}

} // namespace
} // namespace lumabar::runners
