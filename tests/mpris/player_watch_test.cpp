// The watched record against a fake MPRIS player on a private session bus: it agrees with the
// page's own scripts, holds each of the player's fields whole, serves local artwork, follows the
// player's signals, and asks nothing while nothing changes.
#include "platform/mpris/player_watch.hpp"
#include "platform/runners/osascript_runner.hpp"
#include "tests/mpris/artwork_files.hpp"
#include "tests/mpris/fake_mpris_player.hpp"
#include "tests/support/run_loop.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace lumabar::mpris {
namespace {

using namespace std::chrono_literals;
using mpris::testing::base64;
using mpris::testing::FakeMprisPlayer;
using mpris::testing::FakeMprisState;
using mpris::testing::FakeTrack;
using mpris::testing::file_uri;
using mpris::testing::pixel;
using mpris::testing::write_file;
namespace fs = std::filesystem;

const std::string artwork_folder = "lumabar://localhost/artwork/";
const std::string no_artwork = artwork_folder + "none";

// The page's split of the now-playing line: pieces between ";," in order, missing ones empty.
host::TrackFields split_fields(std::string_view line) {
    std::array<std::string, 7> pieces;
    std::size_t start = 0;
    for (auto& piece : pieces) {
        if (start > line.size()) break;
        const auto end = line.find(";,", start);
        piece = line.substr(start, end == std::string_view::npos ? end : end - start);
        start = end == std::string_view::npos ? line.size() + 1 : end + 2;
    }
    return {pieces[0], pieces[1], pieces[2], pieces[3], pieces[4], pieces[5], pieces[6]};
}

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

    // Starts watching and waits for the first reading: a player on the bus is always a change
    // from the empty record, so that no late reading lands after the test has looked.
    void start() {
        watch = std::make_unique<PlayerWatch>(
            "Spotify", SessionBus::shared(), [this] { return now_ms; }, read_artwork);
        watch->on_change(
            [this](const host::NowPlayingRecord& record) { changes.push_back(record); });
        ASSERT_TRUE(lumabar::testing::poll_until([&] { return !changes.empty(); }))
            << "no first reading";
    }

    // Waits until everything the player sent the watch before now has been handled, and every
    // question the watch asked it has been answered: a round trip of the test's own on the same
    // connection comes back after them.
    void caught_up(FakeMprisPlayer* player = nullptr) {
        ASSERT_TRUE((player ? *player : *spotify).caught_up()) << "the player never answered";
    }

    // What the page's own now-playing read prints through the script runner right now.
    std::optional<host::TrackFields> scripted() {
        runners::OsascriptRunner runner;
        auto ran = lumabar::testing::run_script_text(runner, now_playing_script);
        if (ran.exit_code != 0) return std::nullopt;
        return split_fields(ran.out.empty() ? "" : ran.out.front());
    }

    // A PropertiesChanged Metadata of one field only, as Chromium sends them.
    static GVariant* piece(const char* key, const char* text) {
        GVariantBuilder metadata, changed;
        g_variant_builder_init(&metadata, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&metadata, "{sv}", key, g_variant_new_string(text));
        g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&changed, "{sv}", "Metadata", g_variant_builder_end(&metadata));
        return g_variant_builder_end(&changed);
    }

    std::unique_ptr<FakeMprisPlayer> spotify = std::make_unique<FakeMprisPlayer>("spotify");
    std::unique_ptr<PlayerWatch> watch;
    std::vector<host::NowPlayingRecord> changes;
    std::int64_t now_ms = 1'000'000;
    ArtworkReader read_artwork; // none: the files themselves
};

// The fields as the page's script prints them for the fixture's track, in the record's order:
// artist, artwork, track id, repeating, shuffling, state, name.
host::TrackFields fields(std::string state, std::string name = " Some Title",
                         std::string uri = " spotify:track:4uLU6hMCjMI75M1A2tKUQC",
                         std::string repeat = " false, ", std::string shuffle = " false, ") {
    return {"Some Artist, Another", " https://i.scdn.co/image/ab67616d0000b273",
            std::move(uri),         std::move(repeat),
            std::move(shuffle),     std::move(state),
            std::move(name)};
}

struct Case {
    std::string name;
    std::function<void(FakeMprisState&)> setup;
    std::optional<host::TrackFields> track; // none: the script fails
    std::optional<std::string> artwork;
};

class Agrees : public Watch, public ::testing::WithParamInterface<Case> {};

// The record and the page's own script both give what the player shows, written out here.
TEST_P(Agrees, WithThePagesOwnScript) {
    GetParam().setup(spotify->state);
    runners::OsascriptRunner runner;
    const auto artwork =
        lumabar::testing::run_script_text(runner, tell + "{artwork url of current track}");
    EXPECT_EQ(scripted(), GetParam().track);
    EXPECT_EQ(artwork.exit_code == 0 ? std::optional<std::string>(artwork.out.at(0)) : std::nullopt,
              GetParam().artwork);
    start();
    const auto& record = watch->current();
    EXPECT_EQ(record.track, GetParam().track);
    EXPECT_EQ(record.artwork, GetParam().artwork);
    EXPECT_EQ(record.position_seconds.has_value(), GetParam().track.has_value());
}

const std::string artwork_on_image_host = "https://i.scdn.co/image/ab67616d0000b273";

INSTANTIATE_TEST_SUITE_P(
    Players, Agrees,
    ::testing::Values(
        Case{"Playing", [](FakeMprisState&) {}, fields(" playing, "), artwork_on_image_host},
        Case{"PlainStringTrackId", [](FakeMprisState& s) { s.track->id_is_path = false; },
             fields(" playing, "), artwork_on_image_host},
        Case{"NoTrack", [](FakeMprisState& s) { s.track.reset(); }, std::nullopt, std::nullopt},
        Case{"Stopped", [](FakeMprisState& s) { s.status = "Stopped"; }, fields(" stopped, "),
             artwork_on_image_host}),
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

// Audacious has no Shuffle or LoopStatus, where the page's script fails; its track still shows.
TEST_F(Watch, APlayerWithoutShuffleOrRepeatStillShowsItsTrack) {
    spotify->state.shuffle.reset();
    spotify->state.loop_status.reset();
    start();
    ASSERT_TRUE(watch->current().track);
    EXPECT_EQ(watch->current().track->name, " Some Title");
    EXPECT_EQ(watch->current().track->shuffle, " false, ");
    EXPECT_EQ(watch->current().track->repeat, " false, ");
    EXPECT_EQ(watch->current().track->state, " playing, ");
}

// Each field is the player's own value: text that looks like the page's separator stays in its
// field and moves no other.
TEST_F(Watch, TheFieldsComeFromThePropertiesNotFromSplittingText) {
    spotify->state.track->artists = {"x;, https://elsewhere.example/p;, z"};
    spotify->state.track->title = "Title;, with;, separators";
    start();
    const auto& record = watch->current();
    EXPECT_EQ(record.track,
              (host::TrackFields{"x;, https://elsewhere.example/p;, z",
                                 " https://i.scdn.co/image/ab67616d0000b273",
                                 " spotify:track:4uLU6hMCjMI75M1A2tKUQC", " false, ", " false, ",
                                 " playing, ", " Title;, with;, separators"}));
    EXPECT_EQ(record.artwork, "https://i.scdn.co/image/ab67616d0000b273");
}

TEST_F(Watch, ArtworkOtherThanHttpsOrLocalNamesNothingTheHostServes) {
    for (const std::string url :
         {"http://i.example.test/cover.jpg", "javascript:alert(1)", "/home/me/cover.jpg"}) {
        spotify->state.track->art_url = url;
        changes.clear();
        start();
        EXPECT_EQ(watch->current().artwork, no_artwork) << url;
        EXPECT_EQ(watch->current().track->album, " " + no_artwork) << url;
        EXPECT_EQ(watch->served_artwork("/artwork/none"), std::nullopt);
    }
}

TEST_F(Watch, NothingIsAskedOrToldWhileNothingChanges) {
    start();
    spotify->clear_calls();
    changes.clear();
    lumabar::testing::iterate_until([] { return false; }, 2s);
    // Whatever the watch asked or was told in those two seconds has arrived by the end of this.
    caught_up();
    std::vector<std::string> asked;
    for (const auto& call : spotify->calls())
        asked.push_back(call.member + " " + call.arguments);
    // The test's own question alone.
    EXPECT_EQ(asked,
              std::vector<std::string>{"Get ('org.mpris.MediaPlayer2.Player', 'CanControl')"});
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
    caught_up();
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
    caught_up();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].track,
              fields(" paused, ", " Other", " spotify:track:3", " true, ", " true, "));
    EXPECT_EQ(changes[0].rate, 0.0);
}

TEST_F(Watch, APropertyChangeThatShowsNothingNewIsNoChange) {
    start();
    changes.clear();
    GVariantBuilder volume;
    g_variant_builder_init(&volume, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&volume, "{sv}", "Volume", g_variant_new_double(0.5));
    spotify->emit_properties_changed(g_variant_builder_end(&volume));
    caught_up();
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
    caught_up();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].position_seconds, 123.5);
    EXPECT_EQ(changes[1].rate, 0.0);
    EXPECT_EQ(changes[1].track, fields(" paused, "));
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

    // Chromium sends each field on its own, without the track id: merged with the rest.
    changes.clear();
    spotify->emit_properties_changed(piece("xesam:title", "Second Title"));
    ASSERT_TRUE(lumabar::testing::poll_until([&] { return !changes.empty(); }));
    spotify->emit_properties_changed(piece("mpris:artUrl", "https://i.scdn.co/image/second"));
    ASSERT_TRUE(lumabar::testing::poll_until(
        [&] { return changes.back().artwork == "https://i.scdn.co/image/second"; }));
    EXPECT_EQ(changes.back().track->name, " Second Title");
    EXPECT_EQ(changes.back().track->artist, "Some Artist, Another");
    EXPECT_EQ(changes.back().track->uri, " spotify:track:4uLU6hMCjMI75M1A2tKUQC");

    // A whole Metadata (it has the track id) keeps nothing of the last: this one has no art.
    changes.clear();
    const auto before = spotify->state;
    spotify->state.track = track("Third", "/com/spotify/track/3");
    spotify->state.track->art_url.clear();
    spotify->announce(before);
    ASSERT_TRUE(lumabar::testing::poll_until([&] { return !changes.empty(); }));
    EXPECT_EQ(changes.back().track->name, " Third");
    EXPECT_EQ(changes.back().artwork, "");
}

// Audacious and Firefox keep one track id for every track: the title tells the change.
TEST_F(Watch, ANewTrackUnderTheSameTrackIdStartsFromZero) {
    spotify->state.track = track("First", "/org/audacious/track");
    start();
    changes.clear();
    const auto before = spotify->state;
    spotify->state.track = track("Second", "/org/audacious/track");
    spotify->state.position_us = 0;
    now_ms += 30'000;
    spotify->announce(before);
    ASSERT_TRUE(lumabar::testing::poll_until([&] { return !changes.empty(); }));
    EXPECT_EQ(changes.back().track->name, " Second");
    EXPECT_EQ(changes.back().position_seconds, 0.0);
    EXPECT_EQ(changes.back().read_at_ms, now_ms);
}

TEST_F(Watch, AStringTrackIdIsTheTrack) {
    spotify->state.track = track("Clementine's", "clementine-track-12");
    spotify->state.track->id_is_path = false;
    start();
    ASSERT_TRUE(watch->current().track);
    EXPECT_EQ(watch->current().track->uri, " clementine-track-12");
    EXPECT_EQ(watch->current().track->name, " Clementine's");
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
    caught_up(&other);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].player, "mpv");
    ASSERT_TRUE(changes[0].track);
    EXPECT_EQ(changes[0].track->name, " Elsewhere");

    // Its signals are followed from now on, Spotify's no more.
    changes.clear();
    auto before = spotify->state;
    spotify->state.track = track("Unheard", "/com/spotify/track/9");
    spotify->announce(before);
    // Spotify's signal has come by the first; what the watch would ask the other player for it,
    // by the second.
    caught_up();
    caught_up(&other);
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

// Local artwork, as players announce it: read at once, off the main loop, served under the
// page's own scheme with a new name for each image; only the current image, nothing else.
class LocalArtwork : public Watch {
  protected:
    // The path the record's artwork names under the page's origin.
    std::string served_path() {
        const auto& artwork = watch->current().artwork;
        if (!artwork || !artwork->starts_with(artwork_folder)) return {};
        return artwork->substr(std::string("lumabar://localhost").size());
    }
    std::optional<host::ServedImage> served() { return watch->served_artwork(served_path()); }

    // Announces a new track with this artwork and waits for its record.
    void next_track(const std::string& title, const std::string& art_url) {
        changes.clear();
        const auto before = spotify->state;
        spotify->state.track = track(title, "/com/spotify/track/" + title);
        spotify->state.track->art_url = art_url;
        spotify->announce(before);
        ASSERT_TRUE(lumabar::testing::poll_until(
            [&] { return !changes.empty() && changes.back().track->name == " " + title; }));
    }

    test::TempDir dir;
};

TEST_F(LocalArtwork, ATemporaryFileIsServedEvenAfterThePlayerDeletesIt) {
    const fs::path temp = dir.path() / "audacious-temp-Q1w2E3"; // no extension
    write_file(temp, pixel("jpg"));
    spotify->state.track->art_url = file_uri(temp);
    start();
    const auto first = watch->current().artwork;
    ASSERT_TRUE(first && first->starts_with(artwork_folder)) << first.value_or("none");
    EXPECT_EQ(watch->current().track->album, " " + *first);
    ASSERT_TRUE(served());
    EXPECT_EQ(served()->content_type, "image/jpeg");
    EXPECT_EQ(*served()->bytes, pixel("jpg"));

    // Deleted soon after; the metadata comes again, for the same address: the image stays.
    fs::remove(temp);
    changes.clear();
    auto before = spotify->state;
    spotify->state.track->title = "Same Art, Retitled";
    spotify->announce(before);
    ASSERT_TRUE(lumabar::testing::poll_until([&] { return !changes.empty(); }));
    caught_up();
    EXPECT_EQ(watch->current().artwork, first);
    EXPECT_EQ(*served()->bytes, pixel("jpg"));
}

TEST_F(LocalArtwork, EachNewImageHasANewAddressAndOnlyTheCurrentOneIsServed) {
    write_file(dir.path() / "one.png", pixel("png"));
    write_file(dir.path() / "two.webp", pixel("webp"));
    write_file(dir.path() / "cover.jpg", pixel("png"));
    spotify->state.track->art_url = file_uri(dir.path() / "one.png");
    start();
    const std::string first = served_path();
    ASSERT_FALSE(first.empty());

    next_track("Two", file_uri(dir.path() / "two.webp"));
    const std::string second = served_path();
    EXPECT_NE(second, first);
    EXPECT_EQ(served()->content_type, "image/webp");
    EXPECT_EQ(watch->served_artwork(first), std::nullopt);

    // Another address with the same bytes as shown before is a new image all the same; the same
    // bytes as shown now keep their name.
    next_track("Three", file_uri(dir.path() / "one.png"));
    const std::string third = served_path();
    EXPECT_NE(third, second);
    next_track("Four", file_uri(dir.path() / "cover.jpg"));
    EXPECT_EQ(served_path(), third);

    // Embedded art, labelled PNG whatever it holds (Elisa): served as what it is.
    next_track("Five", "data:image/png;base64," + base64(pixel("jpg")));
    EXPECT_EQ(served()->content_type, "image/jpeg");
    EXPECT_EQ(*served()->bytes, pixel("jpg"));

    // A web address: the host serves nothing any more.
    const std::string fifth = served_path();
    next_track("Six", "https://i.scdn.co/image/six");
    EXPECT_EQ(watch->current().artwork, "https://i.scdn.co/image/six");
    EXPECT_EQ(watch->served_artwork(fifth), std::nullopt);
}

TEST_F(LocalArtwork, AnythingButAnImageGivesTheAddressOfNone) {
    fs::create_directory(dir.path() / "folder");
    const fs::path huge = dir.path() / "huge.jpg";
    write_file(huge, pixel("jpg"));
    fs::resize_file(huge, std::uintmax_t{50} << 20);
    write_file(dir.path() / "shown.gif", pixel("gif"));
    spotify->state.track->art_url = file_uri(dir.path() / "shown.gif");
    start();
    const std::string shown = served_path();
    ASSERT_FALSE(shown.empty());
    int n = 0;
    for (const std::string& url :
         {std::string("file:///etc/shadow"), file_uri(dir.path() / "folder"), file_uri(huge),
          file_uri(dir.path() / "never-written.jpg")}) {
        next_track("Refused" + std::to_string(++n), url);
        EXPECT_EQ(watch->current().artwork, no_artwork) << url;
        EXPECT_EQ(watch->served_artwork(shown), std::nullopt) << url;
        EXPECT_EQ(watch->served_artwork("/artwork/none"), std::nullopt) << url;
    }
}

TEST_F(LocalArtwork, AReadThatHangsHoldsTheRecordBackOnlyForAWhile) {
    // A file on a mount that no longer answers: the read comes back when the test says.
    std::function<void(std::optional<host::ServedImage>)> answer;
    read_artwork = [&](std::string, auto done) { answer = std::move(done); };
    spotify->state.track->art_url = "file:///mnt/gone/cover.jpg";
    start();
    ASSERT_TRUE(answer) << "the image was never asked for";
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].track->name, " Some Title");
    EXPECT_EQ(changes[0].artwork, no_artwork);

    answer(host::ServedImage{"image/png", std::make_shared<const std::string>(pixel("png"))});
    ASSERT_TRUE(lumabar::testing::poll_until([&] { return changes.size() == 2; }));
    ASSERT_TRUE(served()) << served_path();
    EXPECT_EQ(*served()->bytes, pixel("png"));
}

TEST_F(LocalArtwork, APlayerThatQuitsTakesItsImageAlong) {
    write_file(dir.path() / "cover.jpg", pixel("jpg"));
    spotify->state.track->art_url = file_uri(dir.path() / "cover.jpg");
    start();
    const std::string shown = served_path();
    ASSERT_TRUE(watch->served_artwork(shown));
    spotify->quit();
    ASSERT_TRUE(lumabar::testing::poll_until([&] { return !watch->current().track; }));
    EXPECT_EQ(watch->served_artwork(shown), std::nullopt);
}

} // namespace
} // namespace lumabar::mpris
