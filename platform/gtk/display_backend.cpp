#include "display_backend.hpp"

#include <glib.h>
#include <wayland-client.h>

#include <cstring>
#include <string>

namespace lumabar::gtk {
namespace {

// Whether the compositor named by $WAYLAND_DISPLAY lists the global interface.
bool wayland_offers(const char* interface) {
    if (!g_getenv("WAYLAND_DISPLAY")) return false;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return false;
    struct Seen {
        const char* wanted;
        bool found = false;
    } seen{interface};
    static const wl_registry_listener listener{
        .global =
            [](void* data, wl_registry*, uint32_t, const char* name, uint32_t) {
                auto* s = static_cast<Seen*>(data);
                if (std::strcmp(name, s->wanted) == 0) s->found = true;
            },
        .global_remove = [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &seen);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return seen.found;
}

} // namespace

Result<DisplayBackend> pick_display_backend(std::optional<std::string_view> forced,
                                            bool layer_shell_offered) {
    if (!forced || forced->empty())
        return layer_shell_offered ? DisplayBackend::LayerShell : DisplayBackend::X11;
    if (*forced == "x11") return DisplayBackend::X11;
    if (*forced != "layer-shell")
        return fail(std::string(backend_variable) + " must be \"x11\" or \"layer-shell\", not \"" +
                    std::string(*forced) + "\"");
    // Never the library's silent fallback of plain centred windows.
    if (!layer_shell_offered)
        return fail("the layer shell was asked for, and the Wayland compositor offers none");
    return DisplayBackend::LayerShell;
}

Result<DisplayBackend> choose_display_backend() {
    const char* forced = g_getenv(backend_variable);
    const bool asked_x11 = forced && std::string_view(forced) == "x11";
    return pick_display_backend(forced ? std::optional<std::string_view>(forced) : std::nullopt,
                                !asked_x11 && wayland_offers("zwlr_layer_shell_v1"));
}

} // namespace lumabar::gtk
