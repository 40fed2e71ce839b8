#pragma once

#include "activation.hpp"
#include "app_config.hpp"
#include "platform/host/app.hpp"
#include "platform/host/served_image.hpp"
#include "shrink_repaint.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace lumabar::gtk {

// The URI every window's page is served under.
inline constexpr std::string_view page_origin = host::page_origin;

// A borderless, transparent GTK window holding one web view of the app's page.
class WebWindow final : public host::Window {
  public:
    // Gets each request of the page with the way to answer it, now or later.
    using MessageSink =
        std::function<void(WebWindow&, std::string_view, host::MessageHandler::Reply)>;
    using UrlOpener = std::function<void(const std::string&)>;

    // related is the first window's view, so all pages share one web process. An overlay window
    // is a layer-shell surface of the overlay layer anchored at the top right (Wayland); it is
    // placed by its anchors, not by coordinates, and takes the keyboard only while focused.
    // `activation`, shared by the windows, outlives them.
    WebWindow(const WindowSpec& spec, const std::string& init_script, WebKitWebContext* context,
              WebKitWebView* related, MessageSink on_message, UrlOpener open_url,
              Activation& activation, bool overlay = false);
    ~WebWindow() override;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    void load();
    WebKitWebView* view() const { return view_; }
    GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }

    std::string_view label() const override { return label_; }
    void show() override;
    void hide() override;
    void set_focus() override;
    void set_ignore_cursor_events(bool ignore) override;
    void set_input_region(std::optional<host::Rect> region) override;
    void start_dragging() override;
    void move_to(host::ScreenPosition position) override;
    std::string monitor_key() override;
    void place(host::Offset offset) override;
    host::Offset placed() override;
    void resize(int width, int height) override;
    void float_on_all_workspaces() override;
    void push(const std::string& message) override;
    void hide_from_taskbar();

  private:
    static gboolean receive(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean flush_pushes(gpointer self);
    void apply_input_shape();
    // The top-right corner at the offset for a window of this size.
    void place_sized(host::Offset offset, int width, int height);
    GdkMonitor* monitor() const;
    std::optional<host::Rect> work_area() const;

    std::string label_;
    std::string url_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    MessageSink on_message_;
    UrlOpener open_url_;
    Activation& activation_;
    std::string pending_pushes_; // a JSON array being written, without its closing bracket
    guint push_source_ = 0;
    bool overlay_ = false;
    bool ignore_cursor_ = false;
    std::optional<host::Rect> input_region_; // none: the whole window
    std::unique_ptr<ShrinkRepaint> shrink_repaint_;
};

} // namespace lumabar::gtk
