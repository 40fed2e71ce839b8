#pragma once

#include "base/error.hpp"
#include "platform/host/command_runner.hpp"
#include "platform/host/desktop.hpp"
#include "platform/host/window.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumabar::host {

struct MenuItem {
    std::string id;
    std::string title;
    std::string accelerator; // shown beside the title only; not a global shortcut
};

struct TrayEvent {
    enum class Kind { MenuItemClick, IconClick, IconRightClick, IconDoubleClick };
    Kind kind;
    std::string item_id; // for MenuItemClick
};

// The running application as the shell and the page services see it.
class App {
  public:
    virtual ~App() = default;
    // Null when no window has that label.
    virtual Window* window(std::string_view label) = 0;
    // No dock or taskbar presence; the tray icon is the only permanent one.
    virtual void set_accessory_policy() = 0;
    [[noreturn]] virtual void exit(int code) = 0;
    // Starts a new instance of this executable, then exits; returns only the reason when the
    // new instance could not be started, and this one goes on.
    virtual Error relaunch() = 0;
    virtual Result<void> open_url(std::string_view url) = 0;
    // Asks the desktop for a system-wide key combination; `done` tells whether it was taken,
    // possibly before this returns (a desktop portal answers later).
    virtual void register_shortcut(std::string_view accelerator, std::function<void()> on_press,
                                   std::function<void(Result<void>)> done) = 0;
    virtual void unregister_shortcut(std::string_view accelerator) = 0;
    // Where no global shortcut can be had, the desktop's own keyboard settings are the way: a
    // key there runs `lumabar --toggle`.
    virtual DesktopKeys desktop_keys() = 0;
    // Adds such a key, for the accelerator, to the desktop's keyboard settings.
    virtual Result<void> add_toggle_key(std::string_view accelerator) = 0;
};

// Receives every page request; answers with the reply's JSON text or a refusal.
class MessageHandler {
  public:
    using Reply = std::function<void(Result<std::string>)>;

    virtual ~MessageHandler() = default;
    virtual Result<std::string> handle(Window& sender, std::string_view message) = 0;
    // The same, for requests whose answer may come later: `reply` is called once.
    virtual void handle(Window& sender, std::string_view message, Reply reply) {
        reply(handle(sender, message));
    }
};

} // namespace lumabar::host
