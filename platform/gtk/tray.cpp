#include "tray.hpp"

#include "platform/host/accelerator.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <string>

namespace lumabar::gtk {
namespace {

struct ItemClick {
    Tray::Handler* handler;
    std::string id;
};

// The indicator host reads the icon from a file, so the embedded picture is written out once.
std::string write_icon(std::span<const std::uint8_t> png) {
    const std::string dir = std::string(g_get_user_cache_dir()) + "/com.lumabar";
    g_mkdir_with_parents(dir.c_str(), 0700);
    const std::string path = dir + "/lumabar-tray-symbolic.png";
    g_file_set_contents(path.c_str(), reinterpret_cast<const char*>(png.data()),
                        static_cast<gssize>(png.size()), nullptr);
    return path;
}

GtkWidget* menu_item(const host::MenuItem& item, GtkAccelGroup* accels) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.title.c_str());
    // Shown beside the title (and exported to the panel); the menu only, not a global grab.
    if (auto accel = host::to_x11_accelerator(item.accelerator)) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(accel->c_str(), &key, &mods);
        if (key)
            gtk_widget_add_accelerator(widget, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
    }
    return widget;
}

} // namespace

Tray::Tray(std::span<const std::uint8_t> icon_png, const std::vector<host::MenuItem>& items,
           Handler on_event)
    : on_event_(std::move(on_event)) {
    // An icon file path, not an icon theme path: the library's theme-path search reads past the
    // end of GTK's search-path array when the icon theme changes.
    const std::string icon = write_icon(icon_png);
    AppIndicator* indicator =
        app_indicator_new("com.lumabar", icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(indicator, "Lumabar");

    GtkWidget* menu = gtk_menu_new();
    GtkAccelGroup* accels = gtk_accel_group_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accels);
    g_object_unref(accels);
    for (const auto& item : items) {
        GtkWidget* widget = menu_item(item, accels);
        auto* click = new ItemClick{&on_event_, item.id}; // lives as long as the menu
        g_signal_connect_data(
            widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                auto* c = static_cast<ItemClick*>(data);
                (*c->handler)(host::TrayEvent{host::TrayEvent::Kind::MenuItemClick, c->id});
            }),
            click, [](gpointer data, GClosure*) { delete static_cast<ItemClick*>(data); },
            GConnectFlags{});
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

} // namespace lumabar::gtk
