// The watched record against a fake MPRIS player on a private session bus: it agrees with the
// page's own scripts, follows the player's signals, and asks nothing while nothing changes.
#include "platform/mpris/now_playing_read.hpp"
#include "platform/mpris/player_watch.hpp"
#include "platform/runners/osascript_runner.hpp"
#include "tests/mpris/fake_mpris_player.hpp"
#include "tests/support/run_loop.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <memory>

namespace lumabar::mpris {
namespace {

using namespace std::chrono_literals;
using mpris::testing::FakeMprisPlayer;
using mpris::testing::FakeMprisState;
using mpris::testing::FakeTrack;

const std::string tell = "tell application \"Spotify\" to ";
const std::string now_playing_script =
    tell + "{artist of current track & \";\", artwork url of current track & \";\", id of current "
           "track & \";\", repeating & \";\", shuffling & \";\", player state & \";\", name of "
           "current track}";

FakeTrack track(std::string title, std::string id = "/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC") {
    return {std::move(id),
            true,
            std::move(title),
            {"Some Artist", "Another"},
            "https://open.spotify.com/image/ab67616d0000b273",
            215'373'000};
}

class Watch : public ::testing::Test {
  protected:
    void SetUp() override { spotify->state.track = track("Some Title"); }

    // Starts watching and waits for the first reading (no change when it finds no track).
    void start() {
        watch = std::make_unique<PlayerWatch>("Spotify", SessionBus::shared(),
                                              [this] { return now_ms; });
        watch->on_change(
            [this](const host::NowPlayingRecord& record) { changes.push_back(record); });
        lumabar::testing::poll_until([&] { return !changes.empty(); }, 500ms);
    }

    // Runs the loop long enough for any answer or signal under way to arrive.
    void settle() {
        lumabar::testing::iterate_until([] { return false; }, 300ms);
    }

    // What the page's own now-playing read prints through the script runner right now.
    std::optional<host::TrackFields> scripted() {
        runners::OsascriptRunner runner;
        auto ran = lumabar::testing::run_script_text(runner, now_playing_script);
        if (ran.exit_code != 0) return std::nullopt;
        return track_fields(ran.out.empty() ? "" : ran.out.front());
    }

    std::unique_ptr<FakeMprisPlayer> spotify = std::make_unique<FakeMprisPlayer>("spotify");
    std::unique_ptr<PlayerWatch> watch;
    std::vector<host::NowPlayingRecord> changes;
    std::int64_t now_ms = 1'000'000;
};

struct Case {
    std::string name;
    std::function<void(FakeMprisState&)> setup;
    bool has_track;
};

class Agrees : public Watch, public ::testing::WithParamInterface<Case> {};

TEST_P(Agrees, WithThePagesOwnScript) {
    GetParam().setup(spotify->state);
    runners::OsascriptRunner runner;
    const auto artwork =
        lumabar::testing::run_script_text(runner, tell + "{artwork url of current track}");
    start();
    const auto& record = watch->current();
    EXPECT_EQ(record.track, scripted());
    EXPECT_EQ(record.artwork, artwork.exit_code == 0 ? std::optional<std::string>(artwork.out.at(0))
                                                     : std::nullopt);
    EXPECT_EQ(record.position_seconds.has_value(), GetParam().has_track);
}

INSTANTIATE_TEST_SUITE_P(
    Players, Agrees,
    ::testing::Values(Case{"Playing", [](FakeMprisState&) {}, true},
                      Case{"PlainStringTrackId",
                           [](FakeMprisState& s) { s.track->id_is_path = false; }, true},
                      Case{"NoShuffle", [](FakeMprisState& s) { s.shuffle.reset(); }, true},
                      Case{"NoTrack", [](FakeMprisState& s) { s.track.reset(); }, false},
                      Case{"Stopped", [](FakeMprisState& s) { s.status = "Stopped"; }, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(Watch, TheFirstRecordIsTheTrackWithTheArtworkOnItsImageHost) {
    start();
    const auto& record = watch->current();
    ASSERT_TRUE(record.track);
    EXPECT_EQ(record.track->name, " Some Title");
    EXPECT_EQ(record.track->artist, "Some Artist, Another");
    EXPECT_EQ(record.track->uri, " spotify:track:4uLU6hMCjMI75M1A2tKUQC");
    EXPECT_NE(record.track->state.find("playing"), std::string::npos);
    EXPECT_EQ(record.artwork, "https://i.scdn.co/image/ab67616d0000b273");
    EXPECT_EQ(record.position_seconds, 42.0);
    EXPECT_EQ(record.duration_seconds, 215.373);
    EXPECT_EQ(record.rate, 1.0);
    EXPECT_EQ(record.read_at_ms, now_ms);
}

TEST_F(Watch, NothingIsAskedOrToldWhileNothingChanges) {
    start();
    spotify->clear_calls();
    changes.clear();
    lumabar::testing::iterate_until([] { return false; }, 2s);
    EXPECT_TRUE(spotify->calls().empty());
    EXPECT_TRUE(changes.empty());
}

TEST_F(Watch, AMetadataChangeIsOneChangeWithTheNewTrackFromZero) {
    start();
    spotify->clear_calls();
    changes.clear();
    const auto before = spotify->state;
    spotify->state.track = track("Next Title", "/com/spotify/track/2");
    spotify->state.position_us = 0;
    now_ms += 5000;
    spotify->announce(before);
    ASSERT_TRUE(lumabar::testing::poll_until([&] { return !changes.empty(); }));
    settle();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].track->name, " Next Title");
    EXPECT_EQ(changes[0].position_seconds, 0.0);
    EXPECT_EQ(changes[0].read_at_ms, now_ms);
}

TEST_F(Watch, SeveralPropertiesChangedTogetherAreOneChange) {
    start();
    changes.clear();
    const auto before = spotify->state;
    spotify->state.status = "Paused";
    spotify->state.shuffle = true;
    spotify->state.loop_status = "Playlist";
    spotify->state.track = track("Other", "/com/spotify/track/3");
    spotify->announce(before);
    ASSERT_TRUE(lumabar::testing::poll_until([&] { return !changes.empty(); }));
    settle();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].track, scripted());
    EXPECT_EQ(changes[0].rate, 0.0);
}

TEST_F(Watch, APropertyChangeThatShowsNothingNewIsNoChange) {
    start();
    changes.clear();
    GVariantBuilder volume;
    g_variant_builder_init(&volume, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&volume, "{sv}", "Volume", g_variant_new_double(0.5));
    spotify->emit_properties_changed(g_variant_builder_end(&volume));
    settle();
    EXPECT_TRUE(changes.empty());
}

TEST_F(Watch, SeekedAndAPauseRebaseTheClock) {
    start();
    changes.clear();

    now_ms += 10'000; // ten seconds of playing, then a jump
    const auto playing = spotify->state;
    spotify->state.position_us = 120'000'000;
    spotify->announce(playing);
    ASSERT_TRUE(lumabar::testing::poll_until([&] { return changes.size() == 1; }));
    EXPECT_EQ(changes[0].position_seconds, 120.0);
    EXPECT_EQ(changes[0].read_at_ms, now_ms);
    EXPECT_EQ(changes[0].rate, 1.0);

    // A pause: the player is asked where it stopped, and the clock stands still there.
    now_ms += 3'000;
    spotify->state.position_us = 123'500'000;
    const auto before = spotify->state;
    spotify->state.status = "Paused";
    spotify->announce(before);
    ASSERT_TRUE(lumabar::testing::poll_until([&] { return changes.size() == 2; }));
    settle();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].position_seconds, 123.5);
    EXPECT_EQ(changes[1].rate, 0.0);
    EXPECT_EQ(changes[1].track, scripted());
    EXPECT_NE(changes[1].track->state.find("paused"), std::string::npos);
}

TEST_F(Watch, APauseIsDerivedWhenThePlayerWillNotTellItsPosition) {
    spotify->state.position_us.reset(); // no Position at all
    start();
    changes.clear();
    now_ms += 4'000;
    const auto before = spotify->state;
    spotify->state.status = "Paused";
    spotify->announce(before);
    ASSERT_TRUE(lumabar::testing::poll_until([&] { return !changes.empty(); }));
    // From 0 at start, four seconds at rate 1.
    EXPECT_EQ(changes[0].position_seconds, 4.0);
    EXPECT_EQ(changes[0].rate, 0.0);
}

TEST_F(Watch, MetadataInPiecesAndInvalidatedPropertiesAreFollowed) {
    spotify->state.track->art_url = "";
    start();
    EXPECT_EQ(watch->current().artwork, "");
    changes.clear();

    // The artwork comes late, announced only as invalidated: the watch reads it again.
    spotify->state.track->art_url = "https://i.scdn.co/image/late";
    spotify->emit_properties_changed(g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0),
                                     {"Metadata"});
    ASSERT_TRUE(lumabar::testing::poll_until([&] { return !changes.empty(); }));
    EXPECT_EQ(changes.back().artwork, "https://i.scdn.co/image/late");
}

TEST_F(Watch, APlayerThatQuitsAndComesBackIsFollowedAndNeverStarted) {
    start();
    changes.clear();
    spotify->quit();
    ASSERT_TRUE(lumabar::testing::poll_until([&] { return !changes.empty(); }));
    EXPECT_EQ(changes.back(), host::NowPlayingRecord{});

    spotify->state.track = track("Back Again", "/com/spotify/track/9");
    spotify->come_back();
    ASSERT_TRUE(lumabar::testing::poll_until([&] { return changes.size() == 2; }));
    EXPECT_EQ(changes.back().track->name, " Back Again");
}

// A stand-in answering as Spotify for another player passes its announcements on, so the
// record follows the other player.
TEST_F(Watch, AnotherPlayerIsFollowedWithNoEmptyRecordBetween) {
    FakeMprisPlayer other("mpv");
    other.state.identity = "mpv";
    other.state.track = track("Elsewhere", "/org/mpv/track/1");
    start();
    EXPECT_EQ(changes.back().player, "Spotify");
    changes.clear();

    watch->watch("org.mpris.MediaPlayer2.mpv");
    ASSERT_TRUE(lumabar::testing::poll_until([&] { return !changes.empty(); }));
    settle();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].player, "mpv");
    ASSERT_TRUE(changes[0].track);
    EXPECT_EQ(changes[0].track->name, " Elsewhere");

    // Its signals are followed from now on, Spotify's no more.
    changes.clear();
    auto before = spotify->state;
    spotify->state.track = track("Unheard", "/com/spotify/track/9");
    spotify->announce(before);
    settle();
    EXPECT_TRUE(changes.empty());
    before = other.state;
    other.state.status = "Paused";
    other.announce(before);
    ASSERT_TRUE(lumabar::testing::poll_until([&] { return !changes.empty(); }));
    EXPECT_EQ(changes.back().rate, 0.0);

    // A name nobody owns: no player.
    watch->watch("org.mpris.MediaPlayer2.absent");
    ASSERT_TRUE(lumabar::testing::poll_until([&] { return !changes.back().track; }));
    EXPECT_EQ(changes.back().player, "");
}

TEST_F(Watch, AnAliasPassesTheTargetsAnnouncementsOn) {
    spotify.reset();
    FakeMprisPlayer target("target");
    target.state.track = track("Through The Alias");
    const char* argv[] = {LUMABAR_MPRIS_ALIAS, "spotify", "target", nullptr};
    GPid alias = 0;
    ASSERT_TRUE(g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                              nullptr, nullptr, &alias, nullptr));
    start();
    ASSERT_TRUE(lumabar::testing::poll_until([&] { return watch->current().track.has_value(); }));
    EXPECT_EQ(watch->current().track->name, " Through The Alias");

    changes.clear();
    const auto before = target.state;
    target.state.track = track("Next Through The Alias", "/com/spotify/track/5");
    target.announce(before);
    const bool followed = lumabar::testing::poll_until([&] { return !changes.empty(); });
    const auto followed_name = followed ? changes.back().track->name : std::string();
    // Ended, and its name given back, before the next test asks for the same name.
    kill(alias, SIGTERM);
    waitpid(alias, nullptr, 0);
    g_spawn_close_pid(alias);
    EXPECT_TRUE(lumabar::testing::poll_until([&] { return !watch->current().track; }));
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed_name, " Next Through The Alias");
}

} // namespace
} // namespace lumabar::mpris
