// Which player is followed, by the rule alone and over the bus with fake players; the players
// to choose from; the volume's steps.
#include "platform/mpris/follow_rule.hpp"
#include "platform/mpris/mpris_volume.hpp"
#include "platform/mpris/player_follow.hpp"
#include "platform/mpris/player_list.hpp"
#include "tests/mpris/fake_mpris_player.hpp"
#include "tests/support/run_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace lumabar::mpris {
namespace {

using namespace std::chrono_literals;
using mpris::testing::FakeMprisPlayer;

const std::string spotify = "org.mpris.MediaPlayer2.spotify";
const std::string mpv = "org.mpris.MediaPlayer2.mpv";
const std::string vlc = "org.mpris.MediaPlayer2.vlc";

// The rule is fed by hand here, with no bus: seen() brings in a player and whether it plays,
// playing() marks a start, gone() removes it. The steps build on each other, so moving one changes
// what the later ones expect.
TEST(FollowRule, TheLastToStartPlayingKeptWhileAllPause) {
    FollowRule rule;
    EXPECT_EQ(rule.followed(), std::nullopt);
    rule.seen(vlc, false);
    EXPECT_EQ(rule.followed(), vlc); // the only one
    rule.seen(spotify, false);
    EXPECT_EQ(rule.followed(), spotify); // none has played: Spotify's first
    rule.seen(mpv, true);
    EXPECT_EQ(rule.followed(), mpv); // playing when seen
    rule.playing(vlc);
    EXPECT_EQ(rule.followed(), vlc);
    rule.seen(mpv, true); // seen again (its name's owner changed): not newer than vlc
    EXPECT_EQ(rule.followed(), vlc);
    // By now mpv has started before vlc, and Spotify has never started. Removing vlc therefore
    // uncovers mpv, and only once both are gone does Spotify come back, as a player merely seen.
    rule.gone(vlc);
    EXPECT_EQ(rule.followed(), mpv); // the one that started before it
    rule.gone(mpv);
    EXPECT_EQ(rule.followed(), spotify);
    rule.gone(spotify);
    EXPECT_EQ(rule.followed(), std::nullopt);
}

TEST(Volume, FivePercentAStepOnWholePercentsRaisedNoHigherThanOne) {
    // Steps count in whole percents, five for each: 0.333 is taken as 33 and becomes 38, and 0.98
    // would reach 103 but stops at 100. A negative volume counts as 0 before the step, so -0.2
    // goes up to 0.05. Twelve steps down from 1.5 are 150 - 60 = 90.
    const struct {
        double volume;
        int steps;
        double after;
    } cases[] = {
        {0.8, -4, 0.6},
        {0.5, 1, 0.55},
        {0.98, 1, 1.0},
        {0.02, -1, 0.0},
        {0.0, -3, 0.0},
        {1.0, 2, 1.0},
        {0.333, 1, 0.38},
        {-0.2, 1, 0.05},
        // Above 100 % (mpv, VLC): down from where it is; up leaves it where it is.
        {1.7, -1, 1.65},
        {1.5, 1, 1.5},
        {1.02, -1, 0.97},
        {1.5, -12, 0.9},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(stepped_volume(c.volume, c.steps), c.after) << c.volume << " " << c.steps;
}

// Each test here runs fake players on the session bus. An ASSERT that fails inside heard() leaves
// only that function: the test goes on, with the failure recorded.
class OnTheBus : public ::testing::Test {
  protected:
    // Waits until the follow has asked this player whether it plays and taken in the answer,
    // with every signal the player sent before it.
    static void heard(FakeMprisPlayer& player) {
        const auto asked = [&] {
            for (const auto& call : player.calls())
                if (call.member == "Get" &&
                    call.arguments.find("'PlaybackStatus'") != std::string::npos)
                    return true;
            return false;
        };
        // The call shows only that the question has arrived. The round trip after it makes sure
        // that the answer has been taken in too, so the two waits cannot be swapped: a round trip
        // made first could come back before the question was even sent.
        ASSERT_TRUE(lumabar::testing::poll_until(asked, 5s)) << "the follow never asked";
        ASSERT_TRUE(player.caught_up());
    }

    std::optional<double> step(const std::string& name, int steps) {
        // done is kept apart from out because an empty answer is a real one: it is what a refused
        // step gives. Running the main loop until done turns the asynchronous call into a plain
        // one.
        bool done = false;
        std::optional<double> out;
        step_volume(SessionBus::shared(), name, steps, [&](std::optional<double> volume) {
            out = volume;
            done = true;
        });
        lumabar::testing::iterate_until([&] { return done; }, 5s);
        return out;
    }
};

TEST_F(OnTheBus, FollowingAnyGoesToThePlayerThatStartedLastAndBackToSpotify) {
    FakeMprisPlayer first("spotify");
    first.state.status = "Paused";
    auto second = std::make_unique<FakeMprisPlayer>("mpv");
    second->state.status = "Paused";
    PlayerFollow follow;
    std::vector<std::string> changes;
    follow.on_change([&](const std::string& name) { changes.push_back(name); });
    EXPECT_EQ(follow.followed(), spotify);

    follow.follow_any(true);
    heard(first);
    heard(*second);
    EXPECT_EQ(follow.followed(), spotify); // none plays: Spotify's, as before
    // announce() is given the state from before the change, so the copy has to be taken before any
    // field is set.
    auto before = second->state;
    second->state.status = "Playing";
    second->announce(before);
    ASSERT_TRUE(lumabar::testing::iterate_until([&] { return follow.followed() == mpv; }, 5s));
    before = second->state;
    second->state.status = "Paused";
    second->announce(before);
    // The expected value holds already, so waiting for it would prove nothing. The round trip
    // makes sure the pause has been handled before the check that mpv is still followed.
    ASSERT_TRUE(second->caught_up());
    EXPECT_EQ(follow.followed(), mpv); // kept while all pause

    before = first.state;
    first.state.status = "Playing";
    first.announce(before);
    ASSERT_TRUE(lumabar::testing::iterate_until([&] { return follow.followed() == spotify; }, 5s));
    before = second->state;
    second->state.status = "Playing";
    second->announce(before);
    ASSERT_TRUE(lumabar::testing::iterate_until([&] { return follow.followed() == mpv; }, 5s));
    second.reset(); // quits
    ASSERT_TRUE(lumabar::testing::iterate_until([&] { return follow.followed() == spotify; }, 5s));
    // Four moves and no more: turning on the following of any player, while all were paused, told
    // no change, and neither did mpv's pause.
    EXPECT_EQ(changes, (std::vector<std::string>{mpv, spotify, mpv, spotify}));

    follow.follow_any(false);
    EXPECT_EQ(follow.followed(), spotify);
}

TEST_F(OnTheBus, APlayerAlreadyPlayingIsFollowedFromTheStart) {
    FakeMprisPlayer first("spotify");
    first.state.status = "Paused";
    // Left in the fake's starting state, which is playing. It announces nothing, so the follow can
    // learn this only by asking.
    FakeMprisPlayer second("vlc");
    PlayerFollow follow;
    follow.follow_any(true);
    EXPECT_TRUE(lumabar::testing::iterate_until([&] { return follow.followed() == vlc; }, 5s));
}

TEST_F(OnTheBus, AnInstanceSuffixedPlayerIsFollowedLikeAnyOther) {
    FakeMprisPlayer first("spotify");
    first.state.status = "Paused";
    PlayerFollow follow;
    follow.follow_any(true);
    heard(first); // listening by now
    FakeMprisPlayer second("mpv.instance4242");
    second.state.status = "Paused";
    // Heard while still paused, so the switch below must come from the announced start and not
    // from the first answer.
    heard(second);
    const auto before = second.state;
    second.state.status = "Playing";
    second.announce(before);
    EXPECT_TRUE(lumabar::testing::iterate_until(
        [&] { return follow.followed() == "org.mpris.MediaPlayer2.mpv.instance4242"; }, 5s));
}

// A player chosen by name: whichever of its instances started playing last, never another
// player, and its bare name (which no one owns) while none runs.
TEST_F(OnTheBus, AChosenPlayerIsFollowedInWhicheverOfItsInstancesStartedLast) {
    FakeMprisPlayer spotify_player("spotify");
    PlayerFollow follow;
    std::vector<std::string> changes;
    follow.on_change([&](const std::string& name) { changes.push_back(name); });
    follow.follow_player(vlc);
    EXPECT_EQ(follow.followed(), vlc);
    heard(spotify_player);
    EXPECT_EQ(follow.followed(), vlc); // Spotify plays, but was not chosen

    const std::string one = vlc + ".instance100", two = vlc + ".instance200";
    auto first = std::make_unique<FakeMprisPlayer>("vlc.instance100");
    first->state.status = "Paused";
    // Paused, but the only instance of the chosen player, and so followed as soon as it appears.
    ASSERT_TRUE(lumabar::testing::iterate_until([&] { return follow.followed() == one; }, 5s));
    FakeMprisPlayer second("vlc.instance200");
    second.state.status = "Paused";
    heard(second);
    EXPECT_EQ(follow.followed(), one);
    auto before = second.state;
    second.state.status = "Playing";
    second.announce(before);
    ASSERT_TRUE(lumabar::testing::iterate_until([&] { return follow.followed() == two; }, 5s));
    // Spotify pauses and plays again, which makes it the latest of all to start. That would win if
    // any player could be followed, but not while vlc is chosen.
    before = spotify_player.state;
    spotify_player.state.status = "Paused";
    spotify_player.announce(before);
    before = spotify_player.state;
    spotify_player.state.status = "Playing";
    spotify_player.announce(before);
    ASSERT_TRUE(spotify_player.caught_up());
    EXPECT_EQ(follow.followed(), two);

    second.quit();
    ASSERT_TRUE(lumabar::testing::iterate_until([&] { return follow.followed() == one; }, 5s));
    first.reset();
    ASSERT_TRUE(lumabar::testing::iterate_until([&] { return follow.followed() == vlc; }, 5s));
    // The first entry comes from choosing vlc, since the follow begins on Spotify, and the last is
    // the bare name again once both instances have gone.
    EXPECT_EQ(changes, (std::vector<std::string>{vlc, one, two, one, vlc}));

    follow.follow_any(false);
    EXPECT_EQ(follow.followed(), spotify);
}

TEST_F(OnTheBus, ThePlayersToChooseFromAreListedOnceEachByTheirOwnNames) {
    FakeMprisPlayer vlc_one("vlc"), vlc_two("vlc.instance200"), mpv_player("mpv"),
        spotify_player("spotify");
    vlc_one.state.identity = vlc_two.state.identity = "VLC media player";
    mpv_player.state.identity = "mpv";
    std::optional<std::vector<host::PlayerEntry>> listed;
    list_players(SessionBus::shared(), [&](auto players) { listed = std::move(players); });
    ASSERT_TRUE(lumabar::testing::iterate_until([&] { return listed.has_value(); }, 5s));
    EXPECT_EQ(*listed, (std::vector<host::PlayerEntry>{
                           {mpv, "mpv"}, {spotify, "Spotify"}, {vlc, "VLC media player"}}));
}

TEST_F(OnTheBus, VolumeStepsReachOnlyAPlayerThatAllowsThem) {
    FakeMprisPlayer player("spotify");
    player.state.volume = 0.8;
    EXPECT_EQ(step(spotify, -4), 0.6);
    EXPECT_DOUBLE_EQ(*player.state.volume, 0.6);

    player.state.can_control = false;
    EXPECT_EQ(step(spotify, 1), std::nullopt);
    player.state.can_control = true;
    player.state.volume_read_only = true;
    EXPECT_EQ(step(spotify, 1), std::nullopt);
    EXPECT_DOUBLE_EQ(*player.state.volume, 0.6);
    player.state.volume.reset();
    EXPECT_EQ(step(spotify, 1), std::nullopt);
    EXPECT_EQ(step("org.mpris.MediaPlayer2.absent", 1), std::nullopt);
}

TEST_F(OnTheBus, AVolumeAboveOneIsSteppedDownFromWhereItIsAndNeverUp) {
    FakeMprisPlayer player("mpv.instance4242");
    player.state.volume = 1.5;
    const std::string name = "org.mpris.MediaPlayer2.mpv.instance4242";
    // A step up above 1 is no refusal: the answer is the unchanged volume and not an empty value.
    EXPECT_EQ(step(name, 1), 1.5);
    EXPECT_DOUBLE_EQ(*player.state.volume, 1.5);
    EXPECT_EQ(step(name, -1), 1.45);
    EXPECT_DOUBLE_EQ(*player.state.volume, 1.45);
}

TEST_F(OnTheBus, StepsAskedFasterThanThePlayerAnswersAreAllMade) {
    FakeMprisPlayer player("spotify");
    player.state.volume = 1.0;
    // All four steps are asked before the main loop runs, so none has been answered when the next
    // is asked. If each worked from the same 1.0 they would all end at 0.95; made one after
    // another they give 1.0 - 4 × 0.05 = 0.8, and each call still gets its own answer.
    VolumeSteps steps;
    std::vector<std::optional<double>> answers;
    for (int i = 0; i < 4; ++i)
        steps.step(spotify, -1, [&](std::optional<double> volume) { answers.push_back(volume); });
    ASSERT_TRUE(lumabar::testing::iterate_until([&] { return answers.size() == 4; }, 5s));
    EXPECT_DOUBLE_EQ(*player.state.volume, 0.8);
    EXPECT_EQ(answers.back(), 0.8);
}

} // namespace
} // namespace lumabar::mpris
