// "prefs.conf": the file as stored, and the preferences through the bridge, the shortcut's
// change of place at the desktop included.
#include "bridge_fixture.hpp"

#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <sstream>

namespace lumabar::test {
namespace {

using bridge::Prefs;
using bridge::PrefsStore;
using Calls = std::vector<std::string>;

const std::string accel = "CommandOrControl+Shift+Space";

void write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text;
}

std::string read(const std::filesystem::path& file) {
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

const json defaults = {{"player", "spotify"},
                       {"hideWhenIdle", false},
                       {"scrollVolume", true},
                       {"shortcut", accel},
                       {"bubbleSize", 75}};

TEST(PrefsStore, AMissingUnreadableOrMalformedFileMeansEveryDefault) {
    TempDir dir;
    const auto file = dir.path() / "prefs.conf";
    PrefsStore store(file);
    store.load();
    EXPECT_EQ(store.prefs(), Prefs{});
    EXPECT_TRUE(store.warnings().empty()); // missing: nothing to say

    for (const std::string text : {"[1, 2]", "{\"player\": ", "\xff\xfe"}) {
        write(file, text);
        store.load();
        EXPECT_EQ(store.prefs(), Prefs{}) << text;
        EXPECT_EQ(store.warnings().size(), 1u) << text;
    }
    std::filesystem::remove(file);
    std::filesystem::create_directory(file); // there, but no file to read
    store.load();
    EXPECT_EQ(store.prefs(), Prefs{});
    EXPECT_EQ(store.warnings().size(), 1u);
}

TEST(PrefsStore, EachBadValueStandsAtItsDefaultAndUnknownKeysAreKept) {
    TempDir dir;
    const auto file = dir.path() / "prefs.conf";
    write(file, R"({"player": "vlc", "hideWhenIdle": true, "scrollVolume": "yes",
                    "shortcut": "Ctrl+Nonsense", "theme": {"accent": "green"}})");
    PrefsStore store(file);
    store.load();
    Prefs expected;
    expected.hide_when_idle = true;
    EXPECT_EQ(store.prefs(), expected);
    ASSERT_EQ(store.warnings().size(), 3u);
    EXPECT_NE(store.warnings()[0].find("\"player\" must be \"spotify\", \"playing\" or a "
                                       "player's bus name"),
              std::string::npos)
        << store.warnings()[0];

    ASSERT_TRUE(store.set("player", "playing"));
    const json stored = json::parse(read(file));
    EXPECT_EQ(stored, (json{{"player", "playing"},
                            {"hideWhenIdle", true},
                            {"scrollVolume", true},
                            {"shortcut", accel},
                            {"bubbleSize", 75},
                            {"places", json::object()},
                            {"theme", {{"accent", "green"}}}}));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Replaced whole through a file beside it: nothing else is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    PrefsStore again(file);
    again.load();
    EXPECT_EQ(again.prefs().player, "playing");
    EXPECT_TRUE(again.warnings().empty());
}

// A file nested far deeper than any preference: the preferences are read, the rest is dropped
// with one line, and the next write neither crashes nor brings the deep value back.
TEST(PrefsStore, AFileNestedTooDeepKeepsOnlyThePreferences) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const struct {
        const char* what;
        int depth;
        bool kept;
    } cases[] = {
        {"400,000 arrays under an unknown key", 400000, false},
        {"just past the bound", 64, false},
        {"at the bound, kept as it is", 63, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto file = dir.path() / "prefs.conf";
        write(file, R"({"hideWhenIdle": true, "shortcut": "Alt+P", "deep": )" + nested(c.depth) +
                        R"(, "places": {"DP-1@0,0,1920x1080": {"right": 10, "top": 20}}})");
        PrefsStore store(file);
        store.load();
        EXPECT_TRUE(store.prefs().hide_when_idle);
        EXPECT_EQ(store.prefs().shortcut, "Alt+P");
        EXPECT_EQ(store.prefs().places.size(), 1u);
        ASSERT_EQ(store.warnings().size(), c.kept ? 0u : 1u);
        if (!c.kept) {
            EXPECT_NE(store.warnings()[0].find("nests deeper than 64 levels"), std::string::npos)
                << store.warnings()[0];
        }

        ASSERT_TRUE(store.set("scrollVolume", false));
        const json stored = json::parse(read(file));
        EXPECT_EQ(stored.contains("deep"), c.kept);
        EXPECT_EQ(stored["hideWhenIdle"], true);
        EXPECT_EQ(stored["scrollVolume"], false);
        EXPECT_EQ(stored["places"]["DP-1@0,0,1920x1080"], (json{{"right", 10}, {"top", 20}}));
    }
}

// The player is Spotify's, whichever plays, or one player by its bus name; the values files
// hold today ("spotify", "playing") read as they did.
TEST(PrefsStore, APlayerIsChosenByItsBusNameWithoutTheInstanceSuffix) {
    const struct {
        const char* value;
        bool taken;
    } cases[] = {
        {"spotify", true},
        {"playing", true},
        {"org.mpris.MediaPlayer2.vlc", true},
        {"org.mpris.MediaPlayer2.mpv", true},
        {"org.mpris.MediaPlayer2.Player-2.x_y", true},
        {"vlc", false},
        {"Spotify", false},
        {"org.mpris.MediaPlayer2.vlc.instance4242", false},
        {"org.mpris.MediaPlayer2.firefox.instance_1_84", false},
        {"org.mpris.MediaPlayer2.", false},
        {"org.mpris.MediaPlayer2.a..b", false},
        {"org.mpris.MediaPlayer2.2vlc", false},
        {"org.mpris.MediaPlayer2.vlc/x", false},
        {"org.freedesktop.DBus", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto file = dir.path() / "prefs.conf";
        write(file, json{{"player", c.value}}.dump());
        PrefsStore store(file);
        store.load();
        EXPECT_EQ(store.prefs().player, c.taken ? c.value : "spotify") << c.value;
        EXPECT_EQ(store.warnings().empty(), c.taken) << c.value;
        EXPECT_EQ(store.set("player", c.value).has_value(), c.taken) << c.value;
    }
}

TEST(PlayerChoice, AnInstanceSuffixIsLeftOffAndNothingElse) {
    const struct {
        const char* name;
        const char* without;
    } cases[] = {
        {"org.mpris.MediaPlayer2.vlc.instance4242", "org.mpris.MediaPlayer2.vlc"},
        {"org.mpris.MediaPlayer2.mpv.instance77", "org.mpris.MediaPlayer2.mpv"},
        {"org.mpris.MediaPlayer2.firefox.instance_1_84", "org.mpris.MediaPlayer2.firefox"},
        {"org.mpris.MediaPlayer2.chromium.instance3190", "org.mpris.MediaPlayer2.chromium"},
        {"org.mpris.MediaPlayer2.vlc", "org.mpris.MediaPlayer2.vlc"},
        {"org.mpris.MediaPlayer2.instance5", "org.mpris.MediaPlayer2.instance5"},
        {"org.example.app.instance5", "org.example.app.instance5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::without_instance(c.name), c.without) << c.name;
}

TEST(PrefsStore, ARefusedValueOrAFailedWriteChangesNothing) {
    TempDir dir;
    const auto file = dir.path() / "prefs.conf";
    write(file, R"({"hideWhenIdle": true})");
    PrefsStore store(file);
    store.load();
    const auto before = read(file);
    const struct {
        const char* key;
        json value;
        const char* refusal;
    } refused[] = {
        {"player", 1,
         "\"player\" must be \"spotify\", \"playing\" or a player's bus name such as "
         "\"org.mpris.MediaPlayer2.vlc\""},
        {"hideWhenIdle", "on", "\"hideWhenIdle\" must be true or false"},
        {"shortcut", "Shift+Ctrl",
         "\"shortcut\" must be a key combination such as \"Alt+Shift+P\""},
        // Keys every program needs: the recorder never makes them, nor does the host take them.
        {"shortcut", "a", "\"shortcut\" must be a key combination such as \"Alt+Shift+P\""},
        {"shortcut", "Return", "\"shortcut\" must be a key combination such as \"Alt+Shift+P\""},
        {"shortcut", "Shift+Tab", "\"shortcut\" must be a key combination such as \"Alt+Shift+P\""},
        {"volume", 5, "unknown preference \"volume\""},
    };
    for (const auto& r : refused) {
        const auto set = store.set(r.key, r.value);
        ASSERT_FALSE(set) << r.key;
        EXPECT_EQ(set.error().text, r.refusal);
    }
    EXPECT_EQ(read(file), before);

    PrefsStore elsewhere(dir.path() / "gone" / "prefs.conf");
    elsewhere.load();
    EXPECT_FALSE(elsewhere.set("hideWhenIdle", true));
    EXPECT_FALSE(elsewhere.prefs().hide_when_idle);
}

// What the program says of "prefs.conf" as it starts: a line on standard error for each bad
// value, and nothing for a good file or keys it does not know.
TEST_F(BridgeTest, ABadValueInPrefsConfIsOneLineOnStandardErrorAtStart) {
    const std::string named = file("prefs.conf").string();
    const struct {
        std::string text;
        std::string printed;
    } cases[] = {
        {R"({"bubbleSize": 80, "theme": "dark"})",
         named + ": \"bubbleSize\" must be 60, 75 or 96; using the default\n"},
        {R"({"hideWhenIdle": "yes", "scrollVolume": 1})",
         named + ": \"hideWhenIdle\" must be true or false; using the default\n" + named +
             ": \"scrollVolume\" must be true or false; using the default\n"},
        {R"({"player": "playing", "theme": "dark"})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write(file("prefs.conf"), c.text);
        ::testing::internal::CaptureStderr();
        const bridge::Bridge started(app, app_config(), folder.string(), runners.lookup(), [] {});
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed);
    }
}

TEST_F(BridgeTest, PrefsAreAnsweredStoredAndPushedToEveryWindow) {
    EXPECT_EQ(*call("settings", "prefs.get"), defaults);
    const auto set = call("settings", "prefs.set", {{"key", "hideWhenIdle"}, {"value", true}});
    ASSERT_TRUE(set) << set.error().text;
    json changed = defaults;
    changed["hideWhenIdle"] = true;
    EXPECT_EQ(*set, changed);
    EXPECT_EQ(json::parse(read(file("prefs.conf")))["hideWhenIdle"], true);
    for (const char* label : {"main", "mini", "settings"})
        EXPECT_EQ(pushes(label), (std::vector<json>{{{"kind", "prefs"}, {"prefs", changed}}}))
            << label;
    EXPECT_EQ(refusal("settings", "prefs.set", {{"key", "hideWhenIdle"}}),
              "missing argument value");
}

// The bubble's window follows the bubble's size, its margins kept (105 px for 75), now and at
// the next start; nothing else is resized, and a size not offered is refused.
TEST_F(BridgeTest, TheBubblesWindowFollowsTheBubblesSize) {
    auto& mini = app.at("mini");
    for (const auto& [size, side] : {std::pair{96, 126}, std::pair{60, 90}, std::pair{75, 105}}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(call("settings", "prefs.set", {{"key", "bubbleSize"}, {"value", size}}));
        EXPECT_EQ(mini.calls.back(), "resize " + std::to_string(side) + " " + std::to_string(side));
        EXPECT_EQ(json::parse(read(file("prefs.conf")))["bubbleSize"], size);
    }
    for (const json& refused : {json(80), json("96"), json(96.0), json(nullptr)})
        EXPECT_EQ(refusal("settings", "prefs.set", {{"key", "bubbleSize"}, {"value", refused}}),
                  "\"bubbleSize\" must be 60, 75 or 96")
            << refused;
    for (const char* label : {"main", "settings"})
        for (const auto& done : app.at(label).calls)
            EXPECT_FALSE(done.starts_with("resize")) << label;

    ASSERT_TRUE(call("settings", "prefs.set", {{"key", "bubbleSize"}, {"value", 60}}));
    FakeApp again{{"main", "mini", "settings"}};
    bridge::Bridge restarted{again, app_config(), folder.string(), runners.lookup(), [] {}};
    EXPECT_EQ(again.at("mini").calls, (Calls{"resize 90 90"}));
}

TEST_F(BridgeTest, ANewShortcutTakesTheOldOnesPlaceOnlyOnceTheDesktopGivesIt) {
    ASSERT_TRUE(call("mini", "shortcut.register", {{"accelerator", accel}}));
    app.calls.clear();

    app.refuse_shortcuts = true;
    const auto refused = call("settings", "prefs.set", {{"key", "shortcut"}, {"value", "Alt+P"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "another program holds Alt+P: cannot grab Alt+P");
    EXPECT_EQ((*call("settings", "prefs.get"))["shortcut"], accel);
    EXPECT_TRUE(app.calls.empty());
    EXPECT_TRUE(pushes("settings").empty());

    app.refuse_shortcuts = false;
    ASSERT_TRUE(call("settings", "prefs.set", {{"key", "shortcut"}, {"value", "Alt+P"}}));
    EXPECT_EQ(app.calls, (Calls{"register_shortcut Alt+P", "unregister_shortcut " + accel}));
    EXPECT_EQ(*call("settings", "shortcut.isRegistered", {{"accelerator", "Alt+P"}}), true);
    EXPECT_EQ(*call("settings", "shortcut.isRegistered", {{"accelerator", accel}}), false);
    // Its presses reach the window that held the old one.
    app.press("Alt+P");
    EXPECT_EQ(pushes("mini").back(), (json{{"kind", "shortcut"}, {"accelerator", "Alt+P"}}));
    EXPECT_EQ(json::parse(read(file("prefs.conf")))["shortcut"], "Alt+P");
}

TEST_F(BridgeTest, AShortcutRefusedAtStartIsAskedForAgainWhenChanged) {
    app.refuse_shortcuts = true;
    ASSERT_FALSE(call("mini", "shortcut.register", {{"accelerator", accel}}));
    app.refuse_shortcuts = false;
    ASSERT_TRUE(call("settings", "prefs.set", {{"key", "shortcut"}, {"value", "Super+F5"}}));
    EXPECT_EQ(app.calls, Calls{"register_shortcut Super+F5"});
    app.press("Super+F5");
    EXPECT_EQ(pushes("mini").back(), (json{{"kind", "shortcut"}, {"accelerator", "Super+F5"}}));
}

// The least integers have no absolute value; a move that far is refused, not overflowed.
TEST_F(BridgeTest, AMoveTooFarEitherWayIsRefusedAndMovesNothing) {
    auto& mini = app.at("mini");
    ASSERT_TRUE(call("mini", "window.beginMove"));
    const std::int64_t least = std::numeric_limits<std::int64_t>::min();
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::int64_t dx, dy;
    } refused[] = {{least, 0}, {0, least}, {most, 0}, {0, most}, {65537, 0}, {0, -65537}};
    for (const auto& r : refused) {
        SCOPED_TRACE(std::to_string(r.dx) + "," + std::to_string(r.dy));
        EXPECT_EQ(refusal("mini", "window.moveBy", {{"dx", r.dx}, {"dy", r.dy}}), "too far a move");
    }
    EXPECT_EQ(mini.offset, (host::Offset{0, 0}));
    ASSERT_TRUE(call("mini", "window.moveBy", {{"dx", -65536}, {"dy", 65536}}));
    EXPECT_EQ(mini.offset, (host::Offset{65536, 65536}));
}

TEST_F(BridgeTest, TheBubbleIsPutBackWhereTheUserMovedItOnThatMonitorOnly) {
    auto& mini = app.at("mini");
    auto& main = app.at("main");
    ASSERT_TRUE(call("mini", "positioner.moveWindow", {{"position", "TopRight"}}));
    ASSERT_TRUE(call("main", "positioner.moveWindow", {{"position", "TopRight"}}));
    EXPECT_EQ(mini.offset, (host::Offset{0, 0}));

    EXPECT_EQ(refusal("mini", "window.moveBy", {{"dx", -10}, {"dy", 5}}),
              "window.moveBy without window.beginMove");
    ASSERT_TRUE(call("mini", "window.beginMove"));
    ASSERT_TRUE(call("mini", "window.moveBy", {{"dx", -100}, {"dy", 40}}));
    ASSERT_TRUE(call("mini", "window.moveBy", {{"dx", -300}, {"dy", 200}}));
    EXPECT_EQ(mini.offset, (host::Offset{300, 200}));
    EXPECT_EQ(main.offset, (host::Offset{0, 0})); // until the move ends
    ASSERT_TRUE(call("mini", "window.endMove"));
    EXPECT_EQ(main.offset, (host::Offset{300, 200}));
    EXPECT_EQ(json::parse(read(file("prefs.conf")))["places"],
              (json{{"DP-1@0,0,1920x1080", {{"right", 300}, {"top", 200}}}}));

    // The next start: the same monitor gets the place, another the top right.
    FakeApp again{{"main", "mini", "settings"}};
    bridge::Bridge restarted{again, app_config(), folder.string(), runners.lookup(), [] {}};
    ASSERT_TRUE(restarted.handle(
        again.at("mini"), R"({"cmd":"positioner.moveWindow","args":{"position":"TopRight"}})"));
    EXPECT_EQ(again.at("mini").offset, (host::Offset{300, 200}));
    again.at("main").monitor = "HDMI-1@1920,0,1280x1024";
    again.at("main").offset = {7, 7};
    ASSERT_TRUE(restarted.handle(
        again.at("main"), R"({"cmd":"positioner.moveWindow","args":{"position":"TopRight"}})"));
    EXPECT_EQ(again.at("main").offset, (host::Offset{0, 0}));

    ASSERT_TRUE(call("settings", "positioner.resetPlace"));
    EXPECT_EQ(mini.offset, (host::Offset{0, 0}));
    EXPECT_EQ(main.offset, (host::Offset{0, 0}));
    EXPECT_EQ(json::parse(read(file("prefs.conf")))["places"], json::object());
}

TEST(PrefsStore, ABadPlaceIsLeftOutAndTheOthersKept) {
    TempDir dir;
    const auto file = dir.path() / "prefs.conf";
    write(file, R"({"places": {"DP-1@0,0,1920x1080": {"right": 40, "top": 12},
                               "DP-2@0,0,800x600": {"right": "far"},
                               "DP-3@0,0,800x600": {"right": 1, "top": 99999999}}})");
    PrefsStore store(file);
    store.load();
    EXPECT_EQ(store.prefs().places,
              (std::map<std::string, host::Offset, std::less<>>{{"DP-1@0,0,1920x1080", {40, 12}}}));
    EXPECT_EQ(store.warnings().size(), 2u);
}

} // namespace
} // namespace lumabar::test
