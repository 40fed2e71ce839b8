#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumabar::gtk {

// Brings a window to the front with the user's consent, as window managers that refuse focus
// stealing ask: with the activation token the desktop handed a start it made (a key running
// `lumabar --toggle`), or with the time of the press that asked for it. A window manager logs a
// request without either as a buggy client's, and may leave the keyboard where it was.
class Activation {
  public:
    // A later start handed over the desktop's token (XDG_ACTIVATION_TOKEN on Wayland,
    // DESKTOP_STARTUP_ID on X11); empty when it got none.
    void hand_over(std::string token);
    // A global shortcut was pressed; `time` is the key event's X11 time, 0 when unknown.
    void pressed(std::uint32_t time);
    // Presents `window` with what the latest of those left, if it is still fresh; otherwise
    // with the time of the latest event the program saw itself (a click on the bubble). On X11
    // it is raised too: mutter maps it below the window that has the focus (the bubble, once
    // the settings window is closed) and gives it the focus without raising it.
    void present(GtkWindow* window);

  private:
    struct Pending {
        std::string token;
        std::uint32_t time = 0;
        std::int64_t at = 0; // monotonic, microseconds
    };
    std::optional<Pending> fresh();
    static std::uint32_t x11_time(GdkWindow* surface, const std::optional<Pending>& pending);
    std::optional<Pending> pending_;
};

// The X11 time a startup id carries after "_TIME" (the launcher's event), 0 when none.
std::uint32_t startup_time(std::string_view startup_id);

} // namespace lumabar::gtk
