#include "activation.hpp"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <charconv>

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

std::optional<Activation::Pending> Activation::fresh() {
    if (pending_ && g_get_monotonic_time() - pending_->at > fresh_us) pending_.reset();
    return pending_;
}

std::uint32_t Activation::x11_time(GdkWindow* surface, const std::optional<Pending>& pending) {
    if (!pending) {
        // The latest event the program saw itself: a click on the bubble.
        if (auto seen = gdk_x11_display_get_user_time(gdk_window_get_display(surface))) return seen;
    } else if (auto launched = startup_time(pending->token)) {
        return launched;
    } else if (pending->time) {
        return pending->time;
    }
    // A start the desktop made without a token, or a press the program did not see: now.
    return gdk_x11_get_server_time(surface);
}

void Activation::present(GtkWindow* window) {
    const auto pending = fresh();
    pending_.reset();
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (surface && GDK_IS_X11_WINDOW(surface)) {
        const std::uint32_t time = x11_time(surface, pending);
        gdk_x11_window_set_user_time(surface, time);
        gtk_window_present_with_time(window, time);
        gdk_window_raise(surface);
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
