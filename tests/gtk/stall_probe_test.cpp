// The main-loop stall probe the stall benchmark reads.
#include "platform/gtk/stall_probe.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace lumabar::gtk {
namespace {

std::vector<std::string> lines_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// This thread runs the default main loop: while it sleeps, the loop is held, as by a handler
// that blocks. The probe's first tick is due 10 ms after its start and comes only when the loop
// turns again, 40 ms or more after that.
TEST(StallProbe, ALoopHeldFor50MsIsOneLineLateBy40MsOrMoreAtAMonotonicTime) {
    test::TempDir dir;
    const auto file = dir.path() / "stall";
    const std::int64_t started_us = g_get_monotonic_time();
    auto probe = std::make_unique<StallProbe>(file.string());
    ASSERT_TRUE(std::filesystem::exists(file)); // there from the start, empty while none is late
    EXPECT_TRUE(lines_of(file).empty());

    g_usleep(50'000);
    g_main_context_iteration(nullptr, FALSE); // one turn: the late tick, the only one due
    const std::int64_t turned_us = g_get_monotonic_time();
    probe.reset(); // writes what it holds

    const auto lines = lines_of(file);
    ASSERT_EQ(lines.size(), 1u);
    double at_seconds = 0, late_ms = 0;
    char rest = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "%lf %lf%c", &at_seconds, &late_ms, &rest), 2)
        << lines[0];
    EXPECT_GE(late_ms, 40.0) << lines[0];
    // On the monotonic clock, to the millisecond it is written in.
    EXPECT_GE(at_seconds * 1e6, static_cast<double>(started_us) - 1000) << lines[0];
    EXPECT_LE(at_seconds * 1e6, static_cast<double>(turned_us) + 1000) << lines[0];
}

} // namespace
} // namespace lumabar::gtk
