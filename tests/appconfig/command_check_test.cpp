#include "app_config.hpp"
#include "scope_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumabar {
namespace {

using Args = std::vector<std::string>;

// The page's scripts, written out as the page builds them.
const std::string tell = R"(tell application "Spotify" to )";
const std::string now_playing_script =
    tell + R"({artist of current track & ";", artwork url of current track & ";", id of )"
           R"(current track & ";", repeating & ";", shuffling & ";", player state & ";", name )"
           R"(of current track})";
const std::string artwork_script = tell + "{artwork url of current track}";
const std::string timestamp_script = tell + R"(set currentSeconds to (player position as )"
                                            R"(integer) & "," & ((duration of current track) )"
                                            R"(/ 1000 as integer))";
const std::string play_script = tell + R"(play track "spotify:track:4uLU6hMCjMI75M1A2tKUQC")";

std::string pattern_of(std::string_view name) {
    for (const auto& entry : app_config().command_scope)
        if (entry.name == name) return std::string(std::get<ValidatedArg>(entry.args[1]).pattern);
    return "no entry";
}

// The two refusals of the value at position 1, naming the pattern of the command's entry.
std::string missing_1(std::string_view name) {
    return "Scoped command argument at position 1 must match regex validation " + pattern_of(name) +
           " but it was not found";
}
std::string invalid_1(std::string_view name) {
    return "Scoped command argument at position 1 was found, but failed regex validation " +
           pattern_of(name);
}

const std::string wrong_sidecar =
    "The scoped command was called with the improper sidecar flag set";

struct Case {
    const char* what;
    std::string name;
    CommandArgs args;
    bool sidecar;
    // Either the refusal text, or the program and its full argument list.
    std::string refusal;
    std::string program;
    Args argv;
};

void expect_case(const Case& c) {
    SCOPED_TRACE(c.what);
    const auto result = check_command(app_config().command_scope, c.name, c.args, c.sidecar);
    if (!c.refusal.empty()) {
        ASSERT_FALSE(result.has_value()) << "ran " << result->program;
        EXPECT_EQ(result.error().text, c.refusal);
        return;
    }
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->program, c.program);
    EXPECT_EQ(result->args, c.argv);
}

// Runs `script` under `name` and expects osascript with it.
Case runs(const char* what, std::string name, const std::string& script) {
    return {what, std::move(name), Args{"-e", script}, false, "", "osascript", {"-e", script}};
}
// Expects `script` under `name` to be refused for its value.
Case refused(const char* what, const std::string& name, const std::string& script) {
    return {what, name, Args{"-e", script}, false, invalid_1(name), "", {}};
}

TEST(CommandCheck, EveryScriptThePageSendsPasses) {
    const std::vector<Case> cases{
        runs("now playing", "get-track", now_playing_script),
        runs("artwork", "get-track", artwork_script),
        runs("player state", "get-player-status", tell + "player state"),
        runs("play a track", "play", play_script),
        runs("play", "play", tell + "play"),
        runs("timestamp", "get-timestamp", timestamp_script),
        runs("seek to a fraction", "get-timestamp", tell + "set player position to 53.75"),
        runs("seek to the start", "get-timestamp", tell + "set player position to 0"),
        runs("shuffle", "get-timestamp", tell + "set shuffling to not shuffling"),
        runs("repeat", "get-timestamp", tell + "set repeating to (repeating is not true)"),
        runs("previous", "get-timestamp", tell + "previous track"),
        runs("next", "get-timestamp", tell + "next track"),
        runs("play or pause", "get-timestamp", tell + "playpause"),
        {"open-spotify runs open", "open-spotify", Args{"-a", "Spotify"}, false, "", "open",
         Args{"-a", "Spotify"}},
    };
    for (const auto& c : cases)
        expect_case(c);
}

TEST(CommandCheck, BuildsTheArgumentListFromTheEntryRules) {
    const std::vector<Case> cases{
        {"a fixed position ignores the page's value",
         "play",
         Args{"--do-shell-script", play_script},
         false,
         "",
         "osascript",
         {"-e", play_script}},
        {"arguments beyond the rules are dropped",
         "get-track",
         Args{"-e", artwork_script, "extra"},
         false,
         "",
         "osascript",
         {"-e", artwork_script}},
    };
    for (const auto& c : cases)
        expect_case(c);
}

TEST(CommandCheck, AnyOtherScriptOrApplicationIsRefused) {
    const std::vector<Case> cases{
        refused("another player", "get-timestamp", R"(tell application "mpv" to playpause)"),
        refused("an address opened", "get-track", tell + R"(open location "https://example.com/")"),
        refused("an address as a track", "play", tell + R"(play track "https://example.com/")"),
        refused("a playlist, not a track", "play",
                tell + R"(play track "spotify:playlist:37i9dQZF1DXcBWIGoYBM5M")"),
        refused("a quote that ends the track's text", "play",
                tell + R"(play track "spotify:track:x" & (open location "https://e.com/"))"),
        refused("a page script with a second line", "get-track",
                now_playing_script + "\n" + tell + R"(open location "https://example.com/")"),
        refused("a page script with text after it", "get-timestamp",
                tell + "playpause & (open location \"https://example.com/\")"),
        refused("a trailing line break", "get-timestamp", tell + "playpause\n"),
        refused("a leading blank", "get-timestamp", " " + tell + "playpause"),
        refused("a seek to an expression", "get-timestamp",
                tell + "set player position to 1 + (duration of current track)"),
        refused("another command's script", "get-timestamp", artwork_script),
        refused("a megabyte-long value, searched without exhausting the stack", "get-track",
                std::string(1 << 20, 'x')),
        refused("empty value", "get-track", ""),
        refused("blanks-only value", "get-track", " \t\n "),
        refused("Unicode blanks only (no-break space, ideographic space)", "get-track",
                "\u00a0\u3000"),
        {"another application",
         "open-spotify",
         Args{"-a", "Terminal"},
         false,
         invalid_1("open-spotify"),
         "",
         {}},
        {"Spotify with more after it",
         "open-spotify",
         Args{"-a", "Spotify --args -e"},
         false,
         invalid_1("open-spotify"),
         "",
         {}},
    };
    for (const auto& c : cases)
        expect_case(c);
}

TEST(CommandCheck, RefusesWithTheScopeTexts) {
    const std::vector<Case> cases{
        {"value missing", "get-track", Args{"-e"}, false, missing_1("get-track"), "", {}},
        {"empty list", "get-track", Args{}, false, missing_1("get-track"), "", {}},
        {"unknown name", "pause", Args{"-e", "x"}, false, "Scoped command pause not found", "", {}},
        {"names are case-sensitive",
         "Play",
         Args{"-e", "x"},
         false,
         "Scoped command Play not found",
         "",
         {}},
        {"sidecar flag set", "play", Args{"-e", "x"}, true, wrong_sidecar, "", {}},
        {"no arguments",
         "play",
         NoArgs{},
         false,
         "Scoped command play received arguments in an unexpected format",
         "",
         {}},
        {"one single text",
         "play",
         std::string("-e"),
         false,
         "Scoped command play received arguments in an unexpected format",
         "",
         {}},
        // The name is looked up before the flag, and the flag before the argument format.
        {"unknown name wins over the flag",
         "pause",
         NoArgs{},
         true,
         "Scoped command pause not found",
         "",
         {}},
        {"flag wins over the format", "play", NoArgs{}, true, wrong_sidecar, "", {}},
    };
    for (const auto& c : cases)
        expect_case(c);
}

TEST(CommandCheck, RecordHoldsTheFiveCommandsInOrder) {
    struct Entry {
        std::string_view name, program, fixed;
        std::string value;
    };
    const std::vector<Entry> expected{
        {"get-track", "osascript", "-e", artwork_script},
        {"get-player-status", "osascript", "-e", tell + "player state"},
        {"play", "osascript", "-e", play_script},
        {"open-spotify", "open", "-a", "Spotify"},
        {"get-timestamp", "osascript", "-e", timestamp_script},
    };
    const auto scope = app_config().command_scope;
    ASSERT_EQ(scope.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(scope[i].name, expected[i].name);
        EXPECT_FALSE(scope[i].sidecar);
        expect_case({"entry",
                     std::string(expected[i].name),
                     Args{"?", expected[i].value},
                     false,
                     "",
                     std::string(expected[i].program),
                     {std::string(expected[i].fixed), expected[i].value}});
    }
}

} // namespace
} // namespace lumabar
