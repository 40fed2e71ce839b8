#pragma once

#include "platform/host/error.hpp"

#include <optional>
#include <string_view>

namespace lumabar::gtk {

// How the windows reach the screen. X11 (XWayland on a Wayland desktop) places and stacks
// windows itself; where the compositor offers the wlr layer shell (sway, Hyprland, labwc,
// river, KDE), the bubble and the widget are overlay surfaces of a native Wayland client,
// since such compositors do not let an X11 window place itself or stay above.
enum class DisplayBackend { X11, LayerShell };

// The environment variable that forces one: "x11" or "layer-shell".
inline constexpr const char* backend_variable = "LUMABAR_BACKEND";

// The choice, from a forced value and what the Wayland compositor (if any) offers.
Result<DisplayBackend> pick_display_backend(std::optional<std::string_view> forced,
                                            bool layer_shell_offered);

// The same for this process: reads the variable and asks the compositor of $WAYLAND_DISPLAY.
// Runs before GTK starts.
Result<DisplayBackend> choose_display_backend();

} // namespace lumabar::gtk
