#pragma once

#include "base/error.hpp"

#include <string>

namespace lumabar::gtk {

// A custom keyboard shortcut in GNOME's settings: a key that runs a command.
struct GnomeKey {
    std::string name;
    std::string command; // a shell-quoted command line, as GNOME parses it
    std::string binding; // GTK notation: "<Control><Shift>space"
};

// Whether GNOME's keyboard settings (gnome-settings-daemon's schemas) are installed.
bool gnome_keys_installed();

// Adds this program's own custom shortcut, or replaces it; the user's others stay.
Result<void> add_gnome_key(const GnomeKey& key);

} // namespace lumabar::gtk
