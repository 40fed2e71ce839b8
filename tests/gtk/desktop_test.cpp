#include "platform/host/desktop.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumabar::host {
namespace {

TEST(Desktop, NamedByAnyEntryOfTheCurrentDesktopList) {
    const struct {
        const char* current;
        const char* name;
    } cases[] = {
        {"GNOME", "gnome"},       {"ubuntu:GNOME", "gnome"},
        {"KDE", "kde"},           {"sway", "sway"},
        {"Hyprland", "hyprland"}, {"", "other"},
        {"XFCE", "other"},        {"GNOME-Flashback:GNOME", "gnome"},
        {"gnome", "other"}, // the list's entries are matched exactly
        {"wlroots", "other"},     {":", "other"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop_name(desktop_of(c.current)), c.name) << '"' << c.current << '"';
}

} // namespace
} // namespace lumabar::host
