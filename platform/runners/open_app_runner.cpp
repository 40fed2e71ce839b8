/*
 * Checks the arguments, looks the name up among the installed applications and starts the match
 * asynchronously. Each path ends in a close event, with code 0 after a launch and 1 otherwise, and
 * a failure sends its error line first. Failures found before launching are posted to the main
 * loop, while a launch reports from its completion callback.
 */
#include "platform/runners/open_app_runner.hpp"

#include "platform/runners/main_loop.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace lumabar::runners {
namespace {

void finish(const host::CommandEvents& events, int code, const std::string& error_line = {}) {
    if (!error_line.empty() && events.on_stderr) events.on_stderr(error_line);
    if (events.on_close) events.on_close(host::CommandExit{code, std::nullopt});
}

void finish_later(host::CommandEvents events, int code, std::string error_line = {}) {
    post_to_main_loop([events = std::move(events), code, line = std::move(error_line)] {
        finish(events, code, line);
    });
}

std::string folded(const char* text) {
    gchar* f = g_utf8_casefold(text, -1);
    std::string out(f);
    g_free(f);
    return out;
}

// The first installed application named `name`, by its Name or its desktop id (with or
// without ".desktop"); owned by the caller.
GAppInfo* find_application(const std::string& name) {
    // Case folding needs valid UTF-8. Checking the full length also rejects a name with a null
    // byte inside, which c_str() would cut short.
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) return nullptr;
    const auto wanted = folded(name.c_str());
    GAppInfo* found = nullptr;
    GList* all = g_app_info_get_all();
    for (GList* l = all; l && !found; l = l->next) {
        auto* info = static_cast<GAppInfo*>(l->data);
        if (!G_IS_DESKTOP_APP_INFO(info)) continue;
        const char* id = g_app_info_get_id(info);
        const char* display = g_app_info_get_name(info);
        // Both sides are folded, so "PLAYER" matches the id "player.desktop" through the last
        // test. An entry may lack an id, hence the null checks.
        const bool match = (display && folded(display) == wanted) ||
                           (id && (folded(id) == wanted || folded(id) == wanted + ".desktop"));
        // Takes a reference of its own, because freeing the list below drops the one the list
        // holds.
        if (match) found = G_APP_INFO(g_object_ref(info));
    }
    g_list_free_full(all, g_object_unref);
    return found;
}

// Travels through the asynchronous call as its user data; on_launched takes ownership back and
// frees it on both of its paths.
struct Launch {
    host::CommandEvents events;
    std::string name;
};

void on_launched(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
    GError* error = nullptr;
    if (g_app_info_launch_uris_finish(G_APP_INFO(source), result, &error))
        return finish(launch->events, 0);
    const std::string line =
        "Unable to launch application named '" + launch->name + "': " + error->message;
    g_error_free(error);
    finish(launch->events, 1, line);
}

} // namespace

Result<void> OpenAppRunner::start(const std::vector<std::string>& args,
                                  host::CommandEvents events) {
    if (args.size() != 2 || args[0] != "-a") {
        finish_later(std::move(events), 1, "Usage: open -a <application>");
        return {};
    }
    GAppInfo* app = find_application(args[1]);
    if (!app) {
        finish_later(std::move(events), 1, "Unable to find application named '" + args[1] + "'");
        return {};
    }
    g_app_info_launch_uris_async(app, nullptr, nullptr, nullptr, on_launched,
                                 new Launch{std::move(events), args[1]});
    // The pending launch keeps its own reference to its source object, so this one can be dropped
    // at once.
    g_object_unref(app);
    return {};
}

} // namespace lumabar::runners
