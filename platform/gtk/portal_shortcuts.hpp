#pragma once

#include "base/error.hpp"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

namespace lumabar::gtk {

// The desktop's GlobalShortcuts portal (KDE Plasma; GNOME from 48): one session for the
// program, each key combination bound in it under an id, its presses heard as Activated.
// Binds go one at a time, each asking for every shortcut still heard plus the new one, since a
// portal takes each list as the session's whole set. KDE Plasma 5.27's portal binds only what
// the session is created with (and answers so); there a later bind creates the session anew.
// Everything is asynchronous and on the main loop.
class PortalShortcuts {
  public:
    using Done = std::function<void(Result<void>)>;

    // `app_id` names the installed desktop entry, which the portal shows the user.
    PortalShortcuts(GDBusConnection* bus, std::string app_id);
    ~PortalShortcuts();
    PortalShortcuts(const PortalShortcuts&) = delete;
    PortalShortcuts& operator=(const PortalShortcuts&) = delete;

    // Binds `trigger` (the portals' notation, "CTRL+SHIFT+space") under `id`. `done` fails when
    // there is no portal, it refuses, or it does not list `id` back (an empty list counts as a
    // refusal).
    void bind(const std::string& id, const std::string& description, const std::string& trigger,
              std::function<void()> on_press, Done done);
    // Presses under `id` are no longer heard; the portal keeps its binding until the next bind.
    void forget(const std::string& id);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

} // namespace lumabar::gtk
