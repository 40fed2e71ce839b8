#include "app_config.hpp"
#include "scope_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumabar {
namespace {

using Args = std::vector<std::string>;

const std::string play_script =
    R"(tell application "Spotify" to play track "spotify:track:4uLU6hMCjMI75M1A2tKUQC")";
const std::string track_script = "tell application \"Spotify\"\n\treturn name of current track & "
                                 "\"|\" & artist of current track\nend tell";

const std::string missing_1 =
    R"(Scoped command argument at position 1 must match regex validation \S+ but it was not found)";
const std::string invalid_1 =
    R"(Scoped command argument at position 1 was found, but failed regex validation \S+)";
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

TEST(CommandCheck, BuildsTheArgumentListFromTheEntryRules) {
    const std::vector<Case> cases{
        {"script with blanks and quotes reaches the program unchanged",
         "play",
         Args{"-e", play_script},
         false,
         "",
         "osascript",
         {"-e", play_script}},
        {"a fixed position ignores the page's value",
         "play",
         Args{"--do-shell-script", play_script},
         false,
         "",
         "osascript",
         {"-e", play_script}},
        {"arguments beyond the rules are dropped",
         "get-track",
         Args{"-e", track_script, "extra"},
         false,
         "",
         "osascript",
         {"-e", track_script}},
        {"validation is a search, blanks around the value stay",
         "get-timestamp",
         Args{"-e", " \t x \n"},
         false,
         "",
         "osascript",
         {"-e", " \t x \n"}},
        {"open-spotify runs open",
         "open-spotify",
         Args{"-a", "Spotify"},
         false,
         "",
         "open",
         {"-a", "Spotify"}},
        {"a megabyte-long value is searched without exhausting the stack",
         "get-track",
         Args{"-e", std::string(1 << 20, 'x')},
         false,
         "",
         "osascript",
         {"-e", std::string(1 << 20, 'x')}},
    };
    for (const auto& c : cases)
        expect_case(c);
}

TEST(CommandCheck, RefusesWithTheScopeTexts) {
    const std::vector<Case> cases{
        {"value missing", "get-track", Args{"-e"}, false, missing_1, "", {}},
        {"empty list", "get-track", Args{}, false, missing_1, "", {}},
        {"empty value", "get-track", Args{"-e", ""}, false, invalid_1, "", {}},
        {"blanks-only value", "get-track", Args{"-e", " \t\n "}, false, invalid_1, "", {}},
        {"Unicode blanks only (no-break space, ideographic space)",
         "get-track",
         Args{"-e", "\u00a0\u3000"},
         false,
         invalid_1,
         "",
         {}},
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
    };
    const std::vector<Entry> expected{
        {"get-track", "osascript", "-e"},     {"get-player-status", "osascript", "-e"},
        {"play", "osascript", "-e"},          {"open-spotify", "open", "-a"},
        {"get-timestamp", "osascript", "-e"},
    };
    const auto scope = app_config().command_scope;
    ASSERT_EQ(scope.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(scope[i].name, expected[i].name);
        EXPECT_FALSE(scope[i].sidecar);
        expect_case({"entry",
                     std::string(expected[i].name),
                     Args{"?", "value"},
                     false,
                     "",
                     std::string(expected[i].program),
                     {std::string(expected[i].fixed), "value"}});
    }
}

} // namespace
} // namespace lumabar
