#pragma once

#include "platform/host/command_runner.hpp"
#include "platform/host/error.hpp"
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
    virtual Result<void> register_shortcut(std::string_view accelerator,
                                           std::function<void()> on_press) = 0;
    virtual void unregister_shortcut(std::string_view accelerator) = 0;
};

// Receives every page request; answers with the reply's JSON text or a refusal.
class MessageHandler {
  public:
    virtual ~MessageHandler() = default;
    virtual Result<std::string> handle(Window& sender, std::string_view message) = 0;
};

} // namespace lumabar::host
