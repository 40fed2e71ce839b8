#include "tray.hpp"

#include "platform/host/accelerator.hpp"

#include <gdk/gdkx.h>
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

// Where no panel hosts indicators, the library falls back to GTK's status icon, which lives in an
// X11 tray alone: on a Wayland display it has no widget, and GTK complains as soon as it asks that
// widget's scale. There the indicator simply waits for a panel.
GtkStatusIcon* (*x11_fallback)(AppIndicator*) = nullptr;

GType indicator_type() {
    static const GType type = g_type_register_static_simple(
        APP_INDICATOR_TYPE, "LumabarIndicator", sizeof(AppIndicatorClass),
        +[](gpointer klass, gpointer) {
            auto* indicator = static_cast<AppIndicatorClass*>(klass);
            x11_fallback = indicator->fallback;
            indicator->fallback = +[](AppIndicator* self) -> GtkStatusIcon* {
                if (!x11_fallback || !GDK_IS_X11_DISPLAY(gdk_display_get_default())) return nullptr;
                return x11_fallback(self);
            };
        },
        sizeof(AppIndicator), nullptr, GTypeFlags{});
    return type;
}

} // namespace

Tray::Tray(std::span<const std::uint8_t> icon_png, const std::vector<host::MenuItem>& items,
           Handler on_event)
    : on_event_(std::move(on_event)) {
    // An icon file path, not an icon theme path: the library's theme-path search reads past the
    // end of GTK's search-path array when the icon theme changes.
    const std::string icon = write_icon(icon_png);
    auto* indicator =
        APP_INDICATOR(g_object_new(indicator_type(), "id", "com.lumabar", "category",
                                   "ApplicationStatus", "icon-name", icon.c_str(), nullptr));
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
