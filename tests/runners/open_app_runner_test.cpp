// `open -a NAME` against a private applications folder holding one desktop entry.
#include "platform/runners/open_app_runner.hpp"
#include "temp_dir.hpp"
#include "tests/support/run_loop.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace lumabar::runners {
namespace {

// Stays null until PrivateApplications::SetUp runs, so marker() may only be called from a running
// test.
test::TempDir* data_home = nullptr;

std::string marker() {
    return (data_home->path() / "launched").string();
}

// Runs before any test, so the desktop-entry lookup sees only this folder.
class PrivateApplications : public ::testing::Environment {
  public:
    void SetUp() override {
        data_home = new test::TempDir;
        const auto& home = data_home->path();
        std::filesystem::create_directories(home / "applications");
        // An empty XDG_DATA_DIRS would mean the system's default folders, so it has to name a real
        // folder that holds no entries.
        std::filesystem::create_directories(home / "none");
        // The temporary stream closes at the end of this statement, so the entry is complete on
        // disk before a test looks it up. Launching it leaves the marker file behind as evidence.
        std::ofstream(home / "applications" / "lumabar-test-player.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test Player\nExec=touch " << marker()
            << "\n";
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("XDG_DATA_DIRS", (home / "none").c_str(), 1);
    }
    void TearDown() override { delete data_home; }
};

// The initializer registers the environment before main starts the tests; googletest takes
// ownership of the object and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new PrivateApplications);

class OpenByName : public ::testing::TestWithParam<std::string> {};

TEST_P(OpenByName, LaunchesTheApplication) {
    // A marker left by an earlier case would pass for a launch by this one.
    std::filesystem::remove(marker());
    OpenAppRunner runner;
    const auto record = lumabar::testing::run_command(runner, {"-a", GetParam()});
    EXPECT_EQ(record.exit_code, 0) << ::testing::PrintToString(record.err);
    EXPECT_TRUE(record.err.empty());
    // The launched touch runs as a process of its own, so its file may appear after the runner has
    // reported its exit.
    EXPECT_TRUE(lumabar::testing::poll_until([] { return std::filesystem::exists(marker()); }));
}

// The display name and the desktop id, with or without its suffix, match in either letter case.
INSTANTIATE_TEST_SUITE_P(NameOrDesktopId, OpenByName,
                         ::testing::Values("Test Player", "test PLAYER", "lumabar-test-player",
                                           "Lumabar-Test-Player.desktop"));

TEST(OpenApp, AnUnknownNameLaunchesNothing) {
    std::filesystem::remove(marker());
    OpenAppRunner runner;
    // "Test" is only the beginning of "Test Player", and part of a name must not match.
    const auto record = lumabar::testing::run_command(runner, {"-a", "Test"});
    EXPECT_EQ(record.err, std::vector<std::string>{"Unable to find application named 'Test'"});
    EXPECT_EQ(record.exit_code, 1);
    EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST(OpenApp, OnlyDashAIsUnderstood) {
    OpenAppRunner runner;
    // In turn: a name without the flag, a different flag, and the flag without a name.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"Test Player"}, {"-b", "Test Player"}, {"-a"}}) {
        const auto record = lumabar::testing::run_command(runner, args);
        EXPECT_EQ(record.exit_code, 1) << ::testing::PrintToString(args);
        EXPECT_EQ(record.err.size(), 1u);
    }
}

} // namespace
} // namespace lumabar::runners
