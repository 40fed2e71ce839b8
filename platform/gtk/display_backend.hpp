#pragma once

#include "base/error.hpp"

#include <optional>
#include <string_view>

namespace lumabar::gtk {

// How the windows reach the screen. Where the Wayland compositor offers the wlr layer shell
// (sway, Hyprland, labwc, river, KDE), the bubble and the widget are overlay surfaces of a native
// Wayland client: such compositors do not let an X11 window place itself or stay above.
// Elsewhere (X11, and GNOME, which offers no layer shell but lets XWayland windows do both) the
// windows are X11 windows.
enum class DisplayBackend { X11, LayerShell };

// The environment variable that asks for one: "x11" or "layer-shell".
inline constexpr const char* backend_variable = "LUMABAR_BACKEND";

// The choice, from the variable's value (unset: by what the compositor offers); the layer shell
// always needs the compositor to offer it.
Result<DisplayBackend> pick_display_backend(std::optional<std::string_view> forced,
                                            bool layer_shell_offered);

// The same for this process: reads the variable and, unless it asks for X11, asks the
// compositor of $WAYLAND_DISPLAY. Runs before GTK starts.
Result<DisplayBackend> choose_display_backend();

} // namespace lumabar::gtk
