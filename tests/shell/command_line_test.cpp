#include "command_line.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace lumabar::test {
namespace {

struct Case {
    std::vector<std::string_view> args;
    Result<StartFor> expected;
};

TEST(CommandLine, OptionsReadInOrderTheFirstThatEndsDecides) {
    const Case cases[] = {
        {{}, StartFor::Run},
        {{"--toggle"}, StartFor::Toggle},
        {{"--toggle", "--toggle"}, StartFor::Toggle},
        {{"--help"}, StartFor::Help},
        {{"--toggle", "--help"}, StartFor::Help},
        {{"--version"}, StartFor::Version},
        {{"--version", "--help"}, StartFor::Version},
        {{"--help", "--bogus"}, StartFor::Help},
        {{"--bogus", "--help"}, fail("unknown option '--bogus'")},
        {{"--toggle", "-t"}, fail("unknown option '-t'")},
        {{"--Help"}, fail("unknown option '--Help'")},
        {{"--help=1"}, fail("unknown option '--help=1'")},
        {{"-"}, fail("unknown option '-'")},
        {{"spotify"}, fail("unexpected argument 'spotify'")},
        {{""}, fail("unexpected argument ''")},
    };
    for (const auto& [args, expected] : cases) {
        std::string shown;
        for (const auto arg : args)
            shown += " [" + std::string(arg) + "]";
        SCOPED_TRACE(shown);
        const auto read = read_command_line(args);
        ASSERT_EQ(read.has_value(), expected.has_value());
        if (expected)
            EXPECT_EQ(*read, *expected);
        else
            EXPECT_EQ(read.error().text, expected.error().text);
    }
}

TEST(CommandLine, HelpNamesEveryOptionTheReaderTakes) {
    const auto help = help_text();
    for (const auto option : {"--toggle", "--help", "--version"}) {
        const std::string_view args[] = {option};
        EXPECT_TRUE(read_command_line(args).has_value()) << option;
        EXPECT_NE(help.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    }
    EXPECT_TRUE(help.starts_with("Usage: lumabar "));
    EXPECT_TRUE(help.ends_with("\n"));
}

TEST(CommandLine, VersionIsOneLine) {
    EXPECT_EQ(version_text("0.1.3"), "lumabar 0.1.3\n");
}

} // namespace
} // namespace lumabar::test
