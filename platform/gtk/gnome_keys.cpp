#include "gnome_keys.hpp"

#include <gio/gio.h>

#include <string_view>
#include <vector>

namespace lumabar::gtk {
namespace {

constexpr const char* list_schema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* key_schema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* list_key = "custom-keybindings";
// One place of our own among the user's shortcuts, so a second add replaces the first.
constexpr std::string_view own_path =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/lumabar/";

bool schema_installed(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema) return false;
    g_settings_schema_unref(schema);
    return true;
}

Result<void> set_string(GSettings* settings, const char* key, const std::string& value) {
    if (!g_settings_is_writable(settings, key) ||
        !g_settings_set_string(settings, key, value.c_str()))
        return fail(std::string("GNOME's keyboard settings refused the shortcut's ") + key);
    return {};
}

} // namespace

bool gnome_keys_installed() {
    return schema_installed(list_schema) && schema_installed(key_schema);
}

Result<void> add_gnome_key(const GnomeKey& key) {
    if (!gnome_keys_installed()) return fail("GNOME's keyboard settings are not installed");

    GSettings* one = g_settings_new_with_path(key_schema, std::string(own_path).c_str());
    Result<void> written = set_string(one, "name", key.name);
    if (written) written = set_string(one, "command", key.command);
    if (written) written = set_string(one, "binding", key.binding);
    g_object_unref(one);
    if (!written) return written;

    // Listed last, so GNOME shows it only once it is whole.
    GSettings* list = g_settings_new(list_schema);
    gchar** paths = g_settings_get_strv(list, list_key);
    std::vector<const gchar*> listed;
    bool present = false;
    for (gchar** path = paths; *path; ++path) {
        present = present || own_path == *path;
        listed.push_back(*path);
    }
    listed.push_back(own_path.data());
    listed.push_back(nullptr);
    if (!present && (!g_settings_is_writable(list, list_key) ||
                     !g_settings_set_strv(list, list_key, listed.data())))
        written = fail("GNOME's keyboard settings refused the list of custom shortcuts");
    g_strfreev(paths);
    g_object_unref(list);
    g_settings_sync();
    return written;
}

} // namespace lumabar::gtk
