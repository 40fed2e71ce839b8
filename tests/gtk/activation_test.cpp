#include "platform/gtk/activation.hpp"

#include <gtest/gtest.h>

namespace lumabar::gtk {
namespace {

// A launcher writes its event's time into the startup id it hands a command it starts.
TEST(Activation, TheTimeOfAStartupIdIsTheLaunchersEvent) {
    const struct {
        const char* id;
        std::uint32_t time;
    } cases[] = {
        {"gnome-shell-1234-host-lumabar-0_TIME98765", 98765},
        {"_TIME1", 1},
        {"a_TIME1_TIME4294967295", 4294967295u}, // the last one counts
        {"no time here", 0},
        {"cut short_TIME", 0},
        {"not a number_TIME12ab", 0},
        {"too large_TIME4294967296", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startup_time(c.id), c.time) << c.id;
}

} // namespace
} // namespace lumabar::gtk
