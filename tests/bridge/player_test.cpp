#include "bridge_fixture.hpp"

namespace lumabar::test {
namespace {

host::NowPlayingRecord playing(std::string title) {
    return {host::TrackFields{"Artist", " https://i.scdn.co/image/a", " spotify:track:1", " false",
                              " false", " playing, ", " " + std::move(title)},
            " https://i.scdn.co/image/a",
            42.5,
            1'700'000'000'000,
            1.0,
            215.373,
            "Spotify",
            true};
}

TEST_F(BridgeTest, PlayerWatchAnswersTheRecordAsItStands) {
    const auto absent = call("mini", "player.watch");
    ASSERT_TRUE(absent) << absent.error().text;
    EXPECT_EQ(*absent, json::parse(R"({"track": null, "artwork": null, "position": null,
                                       "at": 0, "rate": 0.0, "duration": null, "player": "",
                                       "running": false})"));

    player.record = playing("Title");
    const auto record = call("main", "player.watch");
    ASSERT_TRUE(record) << record.error().text;
    EXPECT_EQ(*record, json::parse(R"({
        "track": {"artist": "Artist", "album": " https://i.scdn.co/image/a",
                  "uri": " spotify:track:1", "repeat": " false", "shuffle": " false",
                  "state": " playing, ", "name": " Title"},
        "artwork": " https://i.scdn.co/image/a", "position": 42.5, "at": 1700000000000,
        "rate": 1.0, "duration": 215.373, "player": "Spotify", "running": true})"));
}

TEST_F(BridgeTest, PlayerListAnswersThePlayersOnTheBus) {
    EXPECT_EQ(*call("settings", "player.list"), json::array()); // no one to ask

    bridge.on_player_list([](auto done) {
        done({{"org.mpris.MediaPlayer2.mpv", "mpv"},
              {"org.mpris.MediaPlayer2.vlc", "VLC media player"}});
    });
    EXPECT_EQ(*call("settings", "player.list"), json::parse(R"([
        {"name": "org.mpris.MediaPlayer2.mpv", "identity": "mpv"},
        {"name": "org.mpris.MediaPlayer2.vlc", "identity": "VLC media player"}])"));
}

TEST_F(BridgeTest, EachChangeReachesTheWatchingWindowsOnly) {
    player.change(playing("Before anyone watches"));
    EXPECT_TRUE(pushes("mini").empty());

    ASSERT_TRUE(call("mini", "player.watch"));
    ASSERT_TRUE(call("main", "player.watch"));
    ASSERT_TRUE(call("main", "player.watch")); // asked twice, still pushed once
    player.change(playing("Next"));
    for (const auto* label : {"mini", "main"}) {
        ASSERT_EQ(pushes(label).size(), 1u) << label;
        EXPECT_EQ(pushes(label)[0]["kind"], "player");
        EXPECT_EQ(pushes(label)[0]["record"]["track"]["name"], " Next");
    }
    EXPECT_TRUE(pushes("settings").empty());
}

} // namespace
} // namespace lumabar::test
