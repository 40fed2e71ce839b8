#pragma once

#include "platform/host/error.hpp"

#include <optional>
#include <string_view>

namespace lumabar::gtk {

// How the windows reach the screen. X11 (XWayland on a Wayland desktop) places and stacks
// windows itself. Where a compositor offers the wlr layer shell (sway, Hyprland, labwc, river,
// KDE), the bubble and the widget can instead be overlay surfaces of a native Wayland client,
// since such compositors do not let an X11 window place itself or stay above. That way is
// taken only when asked for: under a headless sway a WebKit view in a layer surface is mapped
// but never drawn (a plain GTK widget in the same surface is, and the same view in an ordinary
// window is), and until that is understood X11 stays the way for every desktop.
enum class DisplayBackend { X11, LayerShell };

// The environment variable that asks for one: "x11" or "layer-shell".
inline constexpr const char* backend_variable = "LUMABAR_BACKEND";

// The choice, from the variable's value; the layer shell also needs the compositor to offer it.
Result<DisplayBackend> pick_display_backend(std::optional<std::string_view> forced,
                                            bool layer_shell_offered);

// The same for this process: reads the variable and, when it asks for the layer shell, asks
// the compositor of $WAYLAND_DISPLAY. Runs before GTK starts.
Result<DisplayBackend> choose_display_backend();

} // namespace lumabar::gtk
