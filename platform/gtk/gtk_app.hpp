#pragma once

#include "app_config.hpp"
#include "platform/gtk/page_scheme.hpp"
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
    // Another start of the program in this session, which ends at once.
    std::function<void(host::App&)> on_second_start;
    // This start was asked to expand or collapse the widget (`--toggle`): when another instance
    // runs, it hears on_toggle instead of on_second_start.
    bool toggle = false;
    std::function<void(host::App&)> on_toggle;
    // Images served to the pages beside their own files (the player's artwork).
    ServedImages served_images;
};

// Creates the tray, the windows of the window table, runs the setup step and then the event
// loop. Returns when the application cannot be built or started (an error), or at once when
// another instance runs in this session (which then hears of this start).
Result<void> run(AppSpec spec);

} // namespace lumabar::gtk
