#include "data_folder.hpp"

#include <gtest/gtest.h>

namespace lumabar {
namespace {

TEST(DataFolder, FromHomeOrAbsoluteXdgDataHome) {
    const struct {
        std::optional<std::string> home, xdg;
        std::string folder;
    } cases[] = {
        {"/home/u", std::nullopt, "/home/u/.local/share/com.lumabar"},
        {"/home/u/", std::nullopt, "/home/u//.local/share/com.lumabar"},
        {"", std::nullopt, "/.local/share/com.lumabar"},
        {"/home/u", "/data", "/data/com.lumabar"},
        {"/home/u", "/data/", "/data/com.lumabar"},
        {"/home/u", "data", "/home/u/.local/share/com.lumabar"},
        {"/home/u", "", "/home/u/.local/share/com.lumabar"},
    };
    for (const auto& c : cases) {
        const auto folder = data_folder(Environment{c.home, c.xdg});
        ASSERT_TRUE(folder) << folder.error().text;
        EXPECT_EQ(folder->native(), c.folder);
    }
}

TEST(DataFolder, HomeUnsetOrNotUtf8Fails) {
    const std::optional<std::string> homes[] = {std::nullopt, "/home/\xFF"};
    for (const auto& home : homes) {
        const auto folder = data_folder(Environment{home, "/data"});
        ASSERT_FALSE(folder);
        EXPECT_TRUE(folder.error().text.starts_with("Failed to get home directory"))
            << folder.error().text;
    }
}

} // namespace
} // namespace lumabar
