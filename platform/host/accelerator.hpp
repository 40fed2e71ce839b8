#pragma once

#include "base/error.hpp"

#include <string>
#include <string_view>

namespace lumabar::host {

// Turns a page accelerator such as "CommandOrControl+Shift+Space" into the X11 key-binding
// form "<Control><Shift>space". On Linux Command, Super and Meta all name the Super key,
// and CommandOrControl names Control.
Result<std::string> to_x11_accelerator(std::string_view accelerator);

// The same for a key taken from every program: it must hold Control, Alt or Super, or be a
// function key, as the Preferences page's recorder asks. A bare "A" or "Return" would be taken
// from every window of the desktop.
Result<std::string> to_global_shortcut(std::string_view accelerator);

// The same in the desktop portals' shortcut notation: "CTRL+SHIFT+space".
Result<std::string> to_portal_trigger(std::string_view accelerator);

} // namespace lumabar::host
