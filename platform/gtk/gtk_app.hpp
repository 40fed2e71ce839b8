#pragma once

#include "app_config.hpp"
#include "platform/host/app.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace lumabar::gtk {

struct AppSpec {
    const AppConfig* config = nullptr;
    std::span<const std::uint8_t> tray_icon_png;
    std::vector<host::MenuItem> tray_menu;
    std::function<void(host::App&, const host::TrayEvent&)> on_tray_event;
    std::function<Result<void>(host::App&)> setup;
    // Builds the page protocol once the windows exist, before the event loop runs.
    std::function<std::unique_ptr<host::MessageHandler>(host::App&)> make_bridge;
    // Started after the setup step (the updater).
    std::function<void(host::App&)> after_setup;
};

// Creates the tray, the windows of the window table, runs the setup step and then the event
// loop. Returns only when the application cannot be built or started.
Result<void> run(AppSpec spec);

} // namespace lumabar::gtk
