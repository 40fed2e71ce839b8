#include "shell.hpp"

namespace lumabar {

std::vector<host::MenuItem> tray_menu() {
    return {
        {"show", "Settings", "Cmd+Shift+P"},
        {"quit", "Quit", "Cmd+Q"},
    };
}

void show_settings(host::App& app) {
    if (host::Window* settings = app.window("settings")) settings->show();
}

void handle_tray_event(host::App& app, const host::TrayEvent& event) {
    if (event.kind != host::TrayEvent::Kind::MenuItemClick) return;
    host::Window* settings = app.window("settings");
    if (!settings) return;
    if (event.item_id == "show") {
        settings->show();
    } else if (event.item_id == "quit") {
        app.exit(0);
    }
}

Result<void> setup_app(host::App& app) {
    for (const char* label : {"mini", "main"}) {
        host::Window* window = app.window(label);
        if (!window) return fail(std::string("no window labelled \"") + label + "\"");
        window->float_on_all_workspaces();
    }
    app.set_accessory_policy();
    return {};
}

} // namespace lumabar
