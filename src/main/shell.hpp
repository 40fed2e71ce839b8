#pragma once

#include "platform/host/app.hpp"

#include <vector>

namespace lumabar {

// The tray menu, built once: "Settings" then "Quit".
std::vector<host::MenuItem> tray_menu();

// Menu clicks only: "show" shows the settings window where it was, "quit" ends at once.
void handle_tray_event(host::App& app, const host::TrayEvent& event);

// A second start of the program while it runs: the running one shows its settings window, so
// the launcher's click has a visible answer and no second bubble appears.
void show_settings(host::App& app);

// Floats the widget and the bubble above other windows on every workspace, and keeps the
// program out of the taskbar. A missing window is a broken build and fails.
Result<void> setup_app(host::App& app);

} // namespace lumabar
