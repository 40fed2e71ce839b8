#include "web_window.hpp"

#include "platform/host/placement.hpp"

#include <gtk-layer-shell.h>

#include <algorithm>

namespace lumabar::gtk {
namespace {

bool from_app_page(const char* uri) {
    const std::string prefix = std::string(page_origin) + "/";
    return uri && std::string_view(uri).starts_with(prefix);
}

void apply_transparency(GtkWidget* window) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
        gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
}

// The widget's page polls the player while its window is hidden; WebKit would stretch its timers
// to a second or more there.
void keep_timers_of_hidden_pages(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::string_view(webkit_feature_get_identifier(feature)) ==
            "HiddenPageDOMTimerThrottling")
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

} // namespace

WebWindow::WebWindow(const WindowSpec& spec, const std::string& init_script,
                     WebKitWebContext* context, WebKitWebView* related, MessageSink on_message,
                     UrlOpener open_url, Activation& activation, bool overlay)
    : label_(spec.label), url_(std::string(page_origin) + "/" + std::string(spec.url)),
      on_message_(std::move(on_message)), open_url_(std::move(open_url)), activation_(activation),
      overlay_(overlay) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window_);
    GtkWindow* win = GTK_WINDOW(window_);
    gtk_window_set_title(win, std::string(spec.title).c_str());
    gtk_window_set_default_size(win, static_cast<int>(spec.width), static_cast<int>(spec.height));
    gtk_window_set_decorated(win, spec.decorations);
    gtk_window_set_resizable(win, spec.resizable);
    gtk_window_set_keep_above(win, spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(win, spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, spec.skip_taskbar);
    gtk_window_set_focus_on_map(win, spec.focus);
    if (overlay_) {
        // Above every window, in the top-right corner of the work area (exclusive zone 0 keeps
        // it clear of panels), taking no space and, until focused, no keys.
        gtk_layer_init_for_window(win);
        gtk_layer_set_namespace(win, "lumabar");
        gtk_layer_set_layer(win, GTK_LAYER_SHELL_LAYER_OVERLAY);
        gtk_layer_set_anchor(win, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
        gtk_layer_set_anchor(win, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);
        gtk_layer_set_exclusive_zone(win, 0);
        gtk_layer_set_keyboard_mode(win, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
        // Without a size request a web view in a layer surface is configured but never drawn.
        gtk_widget_set_size_request(window_, static_cast<int>(spec.width),
                                    static_cast<int>(spec.height));
    } else {
        if (spec.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
        if (spec.x && spec.y)
            gtk_window_move(win, static_cast<int>(*spec.x), static_cast<int>(*spec.y));
    }
    if (spec.transparent) apply_transparency(window_);

    // Each view gets its own content manager, so a message tells which window sent it.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-with-reply-received::lumabar", G_CALLBACK(receive),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "lumabar",
                                                                           nullptr);

    view_ = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager",
                                                   content, "related-view", related, nullptr))
                    : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager",
                                                   content, "web-context", context, nullptr));
    g_object_ref_sink(view_);
    g_object_unref(content);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    keep_timers_of_hidden_pages(settings);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    // No reload or inspector menu on a right click.
    g_signal_connect(view_, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    // Windows live as long as the process: a close from the window manager only hides.
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                         gtk_widget_hide(widget);
                         return TRUE;
                     }),
                     nullptr);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    if (ShrinkRepaint::needed())
        shrink_repaint_ = std::make_unique<ShrinkRepaint>(GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_realize(window_);
    if (!spec.maximizable) {
        // GDK_FUNC_ALL with a flag means all functions but that one.
        gdk_window_set_functions(gtk_widget_get_window(window_),
                                 static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
    }
}

WebWindow::~WebWindow() {
    if (push_source_ != 0) g_source_remove(push_source_);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
    g_object_unref(view_);
}

void WebWindow::load() {
    webkit_web_view_load_uri(view_, url_.c_str());
}

void WebWindow::show() {
    gtk_widget_show(window_);
}

void WebWindow::hide() {
    if (overlay_)
        gtk_layer_set_keyboard_mode(GTK_WINDOW(window_), GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    gtk_widget_hide(window_);
}

void WebWindow::set_focus() {
    if (overlay_) {
        // Until hidden: the search field takes typed keys. Before version 4 of the protocol a
        // surface can only take the keyboard for itself alone.
        gtk_layer_set_keyboard_mode(GTK_WINDOW(window_),
                                    gtk_layer_get_protocol_version() >= 4
                                        ? GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND
                                        : GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
    }
    activation_.present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void WebWindow::set_ignore_cursor_events(bool ignore) {
    ignore_cursor_ = ignore;
    apply_input_shape();
}

void WebWindow::set_input_region(std::optional<host::Rect> region) {
    if (region == input_region_) return;
    input_region_ = region;
    apply_input_shape();
    // The page sends its box each frame while it changes size.
    if (shrink_repaint_ && region) shrink_repaint_->box_changed(*region);
}

void WebWindow::apply_input_shape() {
    // An empty input shape lets every click through; none takes them on the whole window.
    if (!ignore_cursor_ && !input_region_) {
        gtk_widget_input_shape_combine_region(window_, nullptr);
        return;
    }
    cairo_region_t* shape = cairo_region_create();
    if (!ignore_cursor_) {
        const cairo_rectangle_int_t box{input_region_->x, input_region_->y, input_region_->width,
                                        input_region_->height};
        cairo_region_union_rectangle(shape, &box);
    }
    gtk_widget_input_shape_combine_region(window_, shape);
    cairo_region_destroy(shape);
}

void WebWindow::start_dragging() {
    if (overlay_) return; // placed by its anchors
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(window_));
    int x = 0, y = 0;
    GdkModifierType buttons{};
    gdk_window_get_device_position(root, pointer, &x, &y, &buttons);
    // The request comes after the page saw the press: when the button is already up again (a
    // click), a move begun now would leave the window following the pointer until the next click.
    if (!(buttons & GDK_BUTTON1_MASK)) return;
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
}

GdkMonitor* WebWindow::monitor() const {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkWindow* own = gtk_widget_get_window(window_);
    GdkMonitor* found = own ? gdk_display_get_monitor_at_window(display, own) : nullptr;
    if (!found) found = gdk_display_get_primary_monitor(display);
    if (!found) found = gdk_display_get_monitor(display, 0);
    return found;
}

std::optional<host::Rect> WebWindow::work_area() const {
    GdkMonitor* on = monitor();
    if (!on) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(on, &area);
    return host::Rect{area.x, area.y, area.width, area.height};
}

void WebWindow::move_to(host::ScreenPosition position) {
    if (position == host::ScreenPosition::TopRight) return place({});
    const auto area = work_area();
    if (overlay_ || !area) return; // a centre means nothing to an overlay surface
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    gtk_window_move(GTK_WINDOW(window_), area->x + (area->width - width) / 2,
                    area->y + (area->height - height) / 2);
}

std::string WebWindow::monitor_key() {
    GdkMonitor* on = monitor();
    if (!on) return {};
    GdkRectangle at;
    gdk_monitor_get_geometry(on, &at);
    // X11 names each monitor by its RandR output, the connector ("DP-1").
    const char* model = gdk_monitor_get_model(on);
    return std::string(model ? model : "") + "@" + std::to_string(at.x) + "," +
           std::to_string(at.y) + "," + std::to_string(at.width) + "x" + std::to_string(at.height);
}

void WebWindow::place(host::Offset offset) {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    place_sized(offset, width, height);
}

void WebWindow::resize(int width, int height) {
    const host::Offset at = placed();
    // A layer surface takes its size from the request; it stays anchored at the top right.
    if (overlay_) gtk_widget_set_size_request(window_, width, height);
    gtk_window_resize(GTK_WINDOW(window_), width, height);
    // The window manager applies the new size later: placed for it now.
    place_sized(at, width, height);
}

void WebWindow::place_sized(host::Offset offset, int width, int height) {
    if (overlay_) {
        // Anchored at the top right: margins are the offset, within the output's usable area.
        gtk_layer_set_margin(GTK_WINDOW(window_), GTK_LAYER_SHELL_EDGE_TOP,
                             std::max(0, offset.top));
        gtk_layer_set_margin(GTK_WINDOW(window_), GTK_LAYER_SHELL_EDGE_RIGHT,
                             std::max(0, offset.right));
        return;
    }
    const auto area = work_area();
    if (!area) return;
    const host::Point at = host::top_left_for(*area, width, height, offset);
    gtk_window_move(GTK_WINDOW(window_), at.x, at.y);
}

host::Offset WebWindow::placed() {
    if (overlay_)
        return {gtk_layer_get_margin(GTK_WINDOW(window_), GTK_LAYER_SHELL_EDGE_RIGHT),
                gtk_layer_get_margin(GTK_WINDOW(window_), GTK_LAYER_SHELL_EDGE_TOP)};
    const auto area = work_area();
    if (!area) return {};
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    return host::offset_of(*area, width, {x, y});
}

void WebWindow::float_on_all_workspaces() {
    if (overlay_) return; // the overlay layer is above everything, on every workspace
    GtkWindow* win = GTK_WINDOW(window_);
    gtk_window_set_keep_above(win, TRUE);
    gtk_window_stick(win);
    hide_from_taskbar();
}

void WebWindow::hide_from_taskbar() {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), TRUE);
}

void WebWindow::push(const std::string& message) {
    // Pushes made in one turn of the main loop (a command's last line and its end, say) reach
    // the page together, in order, through one call of a function whose text never changes.
    pending_pushes_ += pending_pushes_.empty() ? "[" : ",";
    pending_pushes_ += message;
    if (push_source_ == 0)
        push_source_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, flush_pushes, this, nullptr);
}

gboolean WebWindow::flush_pushes(gpointer self_ptr) {
    auto* self = static_cast<WebWindow*>(self_ptr);
    self->push_source_ = 0;
    const std::string batch = self->pending_pushes_ + "]";
    self->pending_pushes_.clear();
    static constexpr char deliver[] =
        "const push = window.__lumabarPush; if (push) for (const m of JSON.parse(batch)) push(m);";
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "batch", "s", batch.c_str());
    webkit_web_view_call_async_javascript_function(
        self->view_, deliver, static_cast<gssize>(sizeof deliver - 1),
        g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

gboolean WebWindow::receive(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self_ptr) {
    auto* self = static_cast<WebWindow*>(self_ptr);
    // Only the app's own page may reach the host; anything else is dropped unanswered.
    if (!from_app_page(webkit_web_view_get_uri(self->view_))) return TRUE;
    if (!jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "request must be JSON text");
        return TRUE;
    }
    gchar* text = jsc_value_to_string(value);
    // Held until answered, which may be after this returns (a desktop portal's answer).
    webkit_script_message_reply_ref(reply);
    auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    self->on_message_(*self, text, [reply, context](Result<std::string> answer) {
        if (answer) {
            JSCValue* result = jsc_value_new_string(context, answer->c_str());
            webkit_script_message_reply_return_value(reply, result);
            g_object_unref(result);
        } else {
            webkit_script_message_reply_return_error_message(reply, answer.error().text.c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    });
    g_free(text);
    return TRUE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self_ptr) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* self = static_cast<WebWindow*>(self_ptr);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Links that open a new window go to the default browser, never into the app.
        if (uri) self->open_url_(uri);
        webkit_policy_decision_ignore(decision);
    } else if (from_app_page(uri)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

} // namespace lumabar::gtk
