#include "activation.hpp"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <charconv>
#include <utility>

namespace lumabar::gtk {
namespace {

// A press expands the widget within a moment; a token older than this belongs to a collapse.
constexpr std::int64_t fresh_us = 10'000'000;

} // namespace

std::uint32_t startup_time(std::string_view startup_id) {
    const auto at = startup_id.rfind("_TIME");
    if (at == std::string_view::npos) return 0;
    const std::string_view digits = startup_id.substr(at + 5);
    std::uint32_t time = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
    return error == std::errc{} && end == digits.data() + digits.size() ? time : 0;
}

void Activation::hand_over(std::string token) {
    pending_ = Pending{std::move(token), 0, g_get_monotonic_time()};
}

void Activation::pressed(std::uint32_t time) {
    pending_ = Pending{{}, time, g_get_monotonic_time()};
}

std::optional<Activation::Pending> Activation::take() {
    auto taken = std::exchange(pending_, std::nullopt);
    if (taken && g_get_monotonic_time() - taken->at > fresh_us) return std::nullopt;
    return taken;
}

void Activation::present(GtkWindow* window) {
    const auto pending = take();
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (surface && GDK_IS_X11_WINDOW(surface)) {
        std::uint32_t time = pending ? startup_time(pending->token) : 0;
        if (!time && pending) time = pending->time;
        // A start the desktop made, or a press the program did not see: the moment is now.
        if (!time && !pending) time = gdk_x11_display_get_user_time(display);
        if (!time) time = gdk_x11_get_server_time(surface);
        gdk_x11_window_set_user_time(surface, time);
        gtk_window_present_with_time(window, time);
        // Ends the launcher's busy feedback for the start that handed the token over.
        if (pending && !pending->token.empty())
            gdk_notify_startup_complete_with_id(pending->token.c_str());
        return;
    }
    if (pending && !pending->token.empty() && GDK_IS_WAYLAND_DISPLAY(display))
        gdk_wayland_display_set_startup_notification_id(display, pending->token.c_str());
    gtk_window_present_with_time(window, GDK_CURRENT_TIME);
}

} // namespace lumabar::gtk
