/*
 * Checks how script_from_arguments turns a list of arguments into the text of a script, or into a
 * usage error.
 */
#include "platform/runners/osascript_arguments.hpp"

#include <gtest/gtest.h>

namespace lumabar::runners {
namespace {

TEST(OsascriptArguments, EveryDashEJoinsTheScriptAsOneLine) {
    EXPECT_EQ(script_from_arguments({"-e", "tell application \"Spotify\" to play"}).value(),
              "tell application \"Spotify\" to play");
    // An empty statement still takes up a line, which gives the two line breaks in a row.
    EXPECT_EQ(script_from_arguments({"-e", "a", "-e", "", "-e", "b"}).value(), "a\n\nb");
}

TEST(OsascriptArguments, AnythingElseIsAUsageError) {
    // The last two hold a valid -e pair, and the stray option or word around it still spoils the
    // whole list.
    const std::vector<std::vector<std::string>> refused{
        {}, {"-e"}, {"script.scpt"}, {"-s", "s", "-e", "1"}, {"-e", "1", "extra"}};
    for (const auto& args : refused) {
        const auto script = script_from_arguments(args);
        ASSERT_FALSE(script) << ::testing::PrintToString(args);
        EXPECT_TRUE(script.error().text.starts_with("usage: osascript")) << script.error().text;
    }
}

} // namespace
} // namespace lumabar::runners
