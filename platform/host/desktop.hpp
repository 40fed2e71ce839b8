#pragma once

#include <string_view>

namespace lumabar::host {

// The desktops whose keyboard settings the settings window knows how to explain.
enum class Desktop { Gnome, Kde, Sway, Hyprland, Other };

// From $XDG_CURRENT_DESKTOP, a colon-separated list such as "ubuntu:GNOME".
Desktop desktop_of(std::string_view current_desktop);

// The name the page knows it by: "gnome", "kde", "sway", "hyprland" or "other".
std::string_view desktop_name(Desktop desktop);

// Where no global shortcut can be had: the desktop, and whether this program can itself add a
// key running `--toggle` to that desktop's keyboard settings.
struct DesktopKeys {
    Desktop desktop = Desktop::Other;
    bool can_add = false;
};

} // namespace lumabar::host
