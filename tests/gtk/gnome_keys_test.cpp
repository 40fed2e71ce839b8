#include "platform/gtk/gnome_keys.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumabar::gtk {
namespace {

// Run with GNOME's schemas compiled from the fixture and the in-memory settings backend.
constexpr const char* own =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/lumabar/";
constexpr const char* theirs =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";

std::vector<std::string> listed() {
    GSettings* list = g_settings_new("org.gnome.settings-daemon.plugins.media-keys");
    gchar** paths = g_settings_get_strv(list, "custom-keybindings");
    std::vector<std::string> out(paths, paths + g_strv_length(paths));
    g_strfreev(paths);
    g_object_unref(list);
    return out;
}

std::string field(const char* path, const char* key) {
    GSettings* one = g_settings_new_with_path(
        "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding", path);
    gchar* value = g_settings_get_string(one, key);
    std::string out(value);
    g_free(value);
    g_object_unref(one);
    return out;
}

TEST(GnomeKeys, OursIsAddedBesideTheUsersOwnAndReplacedByASecondAdd) {
    ASSERT_TRUE(gnome_keys_installed());
    GSettings* list = g_settings_new("org.gnome.settings-daemon.plugins.media-keys");
    const gchar* before[] = {theirs, nullptr};
    g_settings_set_strv(list, "custom-keybindings", before);
    g_object_unref(list);

    ASSERT_TRUE(add_gnome_key({"Lumabar", "'/opt/a b/lumabar' --toggle", "<Control><Shift>space"}));
    EXPECT_EQ(listed(), (std::vector<std::string>{theirs, own}));
    EXPECT_EQ(field(own, "name"), "Lumabar");
    EXPECT_EQ(field(own, "command"), "'/opt/a b/lumabar' --toggle");
    EXPECT_EQ(field(own, "binding"), "<Control><Shift>space");

    ASSERT_TRUE(add_gnome_key({"Lumabar", "/usr/bin/lumabar --toggle", "<Super>F5"}));
    EXPECT_EQ(listed(), (std::vector<std::string>{theirs, own}));
    EXPECT_EQ(field(own, "command"), "/usr/bin/lumabar --toggle");
    EXPECT_EQ(field(own, "binding"), "<Super>F5");
}

} // namespace
} // namespace lumabar::gtk
