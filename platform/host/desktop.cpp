/*
 * Turns the desktop list from the environment into an enum value, and that value into the page's
 * name for it, with Other as the fallback for an empty or unrecognised list.
 */
#include "desktop.hpp"

#include <array>
#include <utility>

namespace lumabar::host {
namespace {

constexpr std::array<std::pair<std::string_view, Desktop>, 4> known{{
    {"GNOME", Desktop::Gnome},
    {"KDE", Desktop::Kde},
    {"sway", Desktop::Sway},
    {"Hyprland", Desktop::Hyprland},
}};

} // namespace

Desktop desktop_of(std::string_view current_desktop) {
    while (!current_desktop.empty()) {
        const auto end = current_desktop.find(':');
        const auto entry = current_desktop.substr(0, end);
        // The first known entry wins and case matters: "ubuntu:GNOME" finds nothing for "ubuntu",
        // drops it with its colon, and returns Gnome on the next round.
        for (const auto& [name, desktop] : known)
            if (entry == name) return desktop;
        if (end == std::string_view::npos) break;
        current_desktop.remove_prefix(end + 1);
    }
    return Desktop::Other;
}

std::string_view desktop_name(Desktop desktop) {
    switch (desktop) {
    case Desktop::Gnome:
        return "gnome";
    case Desktop::Kde:
        return "kde";
    case Desktop::Sway:
        return "sway";
    case Desktop::Hyprland:
        return "hyprland";
    case Desktop::Other:
        break;
    }
    return "other";
}

} // namespace lumabar::host
