#include "gtk_app.hpp"

#include "activation.hpp"
#include "display_backend.hpp"
#include "frame_mark.hpp"
#include "gnome_keys.hpp"

#include <gtk-layer-shell.h>

#include "page_scheme.hpp"
#include "platform/host/accelerator.hpp"
#include "platform/host/self_executable.hpp"
#include "portal_shortcuts.hpp"
#include "scope_checks.hpp"
#include "shortcuts.hpp"
#include "single_instance.hpp"
#include "stall_probe.hpp"
#include "tray.hpp"
#include "web_window.hpp"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>

namespace lumabar::gtk {
namespace {

// Handed to each page before its scripts run: its window label and the service settings.
std::string init_script(const AppConfig& config, std::string_view label) {
    const auto& s = config.services;
    const nlohmann::json init{{"label", label},
                              {"settings",
                               {{"accountApiBase", s.account_api_base},
                                {"spotifyAccountsHost", s.spotify_accounts_host},
                                {"spotifyClientId", s.spotify_client_id},
                                {"webApiHost", s.web_api_host},
                                {"releaseApiBase", s.release_api_base},
                                {"releaseOwner", s.release_owner},
                                {"releaseRepo", s.release_repo}}}};
    return "window.__LUMABAR__=Object.freeze(" + init.dump() + ");";
}

// A private certificate (a self-hosted service, a test stand-in) accepted for the Web API host
// alone, besides the system's trust store.
Result<void> trust_web_api_certificate(WebKitWebContext* context, const ServiceSettings& services) {
    if (services.trusted_cert.empty()) return {};
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_pem(
        services.trusted_cert.data(), static_cast<gssize>(services.trusted_cert.size()), &error);
    if (!cert) {
        Error reason{std::string("the built-in trusted certificate cannot be read: ") +
                     error->message};
        g_error_free(error);
        return std::unexpected(reason);
    }
    const std::string host(web_api_hostname(services));
    webkit_web_context_allow_tls_certificate_for_host(context, cert, host.c_str());
    g_object_unref(cert);
    return {};
}

class GtkHostApp final : public host::App {
  public:
    GtkHostApp(const AppConfig& config, DisplayBackend backend)
        : config_(config), backend_(backend) {}

    host::Window* window(std::string_view label) override {
        for (auto& w : windows_)
            if (w->label() == label) return w.get();
        return nullptr;
    }

    void set_accessory_policy() override {
        for (auto& w : windows_)
            w->hide_from_taskbar();
    }

    [[noreturn]] void exit(int code) override {
        std::fflush(nullptr);
        // At once: no window is closed first and no page gets notice.
        _exit(code);
    }

    Error relaunch() override {
        auto installed = installed_executable();
        if (!installed) return installed.error();
        std::string path = installed->string();
        char* argv[] = {path.data(), nullptr};
        // The new instance takes the session's name over from this one, which is ending.
        gchar** envp =
            g_environ_setenv(g_get_environ(), SingleInstance::take_over_variable, "1", TRUE);
        GError* error = nullptr;
        const gboolean started =
            g_spawn_async(nullptr, argv, envp, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
        g_strfreev(envp);
        if (!started) {
            Error reason{std::string("cannot start a new instance: ") + error->message};
            g_error_free(error);
            return reason;
        }
        exit(0);
    }

    Result<void> open_url(std::string_view url) override {
        if (!open_allowed(config_.open_url_pattern, url))
            return fail("URL not allowed by the open pattern");
        // Asynchronous: finding and starting the browser must not stall the pages.
        g_app_info_launch_default_for_uri_async(
            std::string(url).c_str(), nullptr, nullptr,
            +[](GObject*, GAsyncResult* result, gpointer) {
                GError* error = nullptr;
                if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
                    std::fprintf(stderr, "Failed to open a link: %s\n", error->message);
                    g_error_free(error);
                }
            },
            nullptr);
        return {};
    }

    void register_shortcut(std::string_view accelerator, std::function<void()> on_press,
                           std::function<void(Result<void>)> done) override {
        // Each press is the moment the widget may take the keyboard.
        Shortcuts::Press grabbed = [this, on_press](std::uint32_t time) {
            activation_.pressed(time);
            on_press();
        };
        if (!portal_) return done(shortcuts_.add(accelerator, std::move(grabbed)));
        auto trigger = host::to_portal_trigger(accelerator);
        if (!trigger) return done(std::unexpected(trigger.error()));
        // The desktop's portal first; where it binds nothing, the X11 key grab.
        portal_->bind(
            std::string(accelerator), "Show the widget", *trigger, [grabbed] { grabbed(0); },
            [this, accel = std::string(accelerator), grabbed,
             done = std::move(done)](Result<void> bound) {
                if (bound) return done({});
                done(shortcuts_.add(accel, grabbed));
            });
    }

    void unregister_shortcut(std::string_view accelerator) override {
        if (portal_) portal_->forget(std::string(accelerator));
        shortcuts_.remove(accelerator);
    }

    host::DesktopKeys desktop_keys() override {
        const char* current = g_getenv("XDG_CURRENT_DESKTOP");
        const host::Desktop desktop = host::desktop_of(current ? current : "");
        return {desktop, desktop == host::Desktop::Gnome && gnome_keys_installed()};
    }

    Result<void> add_toggle_key(std::string_view accelerator) override {
        if (!desktop_keys().can_add)
            return fail("this desktop's keyboard settings cannot be changed from here");
        auto binding = host::to_global_shortcut(accelerator);
        if (!binding) return std::unexpected(binding.error());
        auto self = installed_executable();
        if (!self) return std::unexpected(self.error());
        gchar* quoted = g_shell_quote(self->c_str());
        const std::string command = std::string(quoted) + " --toggle";
        g_free(quoted);
        return add_gnome_key({std::string(config_.app_name), command, *binding});
    }

    // On a Wayland desktop an X11 key grab reaches only the program's own windows; the
    // desktop's GlobalShortcuts portal, where it has one, reaches every window.
    void use_portal(GDBusConnection* bus) {
        if (bus) portal_ = std::make_unique<PortalShortcuts>(bus, std::string(config_.bundle_id));
    }

    void create_windows(WebKitWebContext* context) {
        WebKitWebView* first = nullptr;
        for (const auto& spec : config_.windows) {
            // The floating windows (not the centred settings window) are overlay surfaces where
            // the compositor places windows itself.
            const bool overlay =
                backend_ == DisplayBackend::LayerShell && spec.always_on_top && !spec.center;
            auto window = std::make_unique<WebWindow>(
                spec, init_script(config_, spec.label) + frame_mark_script(), context, first,
                [this](WebWindow& sender, std::string_view message,
                       host::MessageHandler::Reply reply) {
                    if (!handler_) return reply(fail("host not ready"));
                    handler_->handle(sender, message, std::move(reply));
                },
                [this](const std::string& url) {
                    if (auto opened = open_url(url); !opened)
                        std::fprintf(stderr, "Refused to open a link: %s\n",
                                     opened.error().text.c_str());
                },
                activation_, overlay);
            if (!first) first = window->view();
            windows_.push_back(std::move(window));
        }
    }

    void load_and_show() {
        for (std::size_t i = 0; i < windows_.size(); ++i) {
            windows_[i]->load();
            if (config_.windows[i].visible) windows_[i]->show();
        }
    }

    void set_handler(std::unique_ptr<host::MessageHandler> handler) {
        handler_ = std::move(handler);
    }

    Activation& activation() { return activation_; }

  private:
    const AppConfig& config_;
    DisplayBackend backend_;
    Activation activation_; // before the windows, which present through it
    std::vector<std::unique_ptr<WebWindow>> windows_;
    std::unique_ptr<host::MessageHandler> handler_;
    Shortcuts shortcuts_;
    std::unique_ptr<PortalShortcuts> portal_;
};

} // namespace

Result<void> run(AppSpec spec) {
    const AppConfig& config = *spec.config;
    // Another instance is asked first, before any display is opened: `--toggle` bound to a key
    // in a desktop's settings must work whatever that desktop's display is.
    std::unique_ptr<GtkHostApp> app;
    const bool take_over = g_getenv(SingleInstance::take_over_variable) != nullptr;
    g_unsetenv(SingleInstance::take_over_variable); // the mark ends with this process
    auto instance =
        SingleInstance::claim(std::string(config.bundle_id), take_over,
                              spec.toggle ? SingleInstance::Ask::Toggle : SingleInstance::Ask::Show,
                              {.show =
                                   [&] {
                                       if (app && spec.on_second_start) spec.on_second_start(*app);
                                   },
                               .toggle =
                                   [&](const std::string& activation) {
                                       if (!app) return;
                                       app->activation().hand_over(activation);
                                       if (spec.on_toggle) spec.on_toggle(*app);
                                   }});
    if (!instance) return std::unexpected(instance.error());
    if (!*instance) return {}; // another instance runs, and has been told

    // Keep-above, every-workspace, window moves and key grabs need X11 (XWayland on Wayland),
    // unless the compositor offers the layer shell, which does the same for Wayland surfaces.
    auto backend = choose_display_backend();
    if (!backend) return std::unexpected(backend.error());
    const bool layer_shell = *backend == DisplayBackend::LayerShell;
    gdk_set_allowed_backends(layer_shell ? "wayland" : "x11");
    // WebKit paints on the CPU: its GL painting kept about 90 MB of buffers in the web process
    // after the widget had been used, and gave none back. The pictures are the same; the
    // environment may still choose otherwise. Set before the web process inherits it.
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    // Without DMA-BUF, WebKit hands the host only what changed, drawn into one buffer, and keeps
    // no layers or buffers of its own in the web process: about 40 MB less at rest and 30 to 60
    // MB less after use (bench/desktop/memory.py). Before 2.52 it leaves a shrinking box's old
    // pixels behind, which ShrinkRepaint mends.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    if (!gtk_init_check(nullptr, nullptr))
        return fail(layer_shell ? "cannot open the Wayland display" : "cannot open an X11 display");
    // Never the library's silent fallback of plain centred windows.
    if (layer_shell && !gtk_layer_is_supported())
        return fail("the Wayland compositor offers no layer shell");
    app = std::make_unique<GtkHostApp>(config, *backend);

    // GNOME shows no tray icon unless its AppIndicator extension hosts it: the settings window,
    // which a second start would open, is then the way in.
    if (g_getenv("WAYLAND_DISPLAY")) app->use_portal((*instance)->bus());
    const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
    const bool tray_unseen = desktop &&
                             std::string_view(desktop).find("GNOME") != std::string_view::npos &&
                             !(*instance)->name_has_owner("org.kde.StatusNotifierWatcher");

    Tray tray(spec.tray_icon_png, spec.tray_menu, [&](const host::TrayEvent& event) {
        if (spec.on_tray_event) spec.on_tray_event(*app, event);
    });

    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_page_scheme(context, config.assets,
                         config.security.content_security_policy.value_or(""),
                         std::move(spec.served_images));
    if (auto trusted = trust_web_api_certificate(context, config.services); !trusted)
        return trusted;

    app->create_windows(context);
    if (spec.make_bridge) app->set_handler(spec.make_bridge(*app));
    app->load_and_show();
    if (spec.setup) {
        if (auto ready = spec.setup(*app); !ready) return ready;
    }
    if (spec.after_setup) spec.after_setup(*app);
    if (tray_unseen) {
        std::fprintf(stderr, "No tray icon: on GNOME the tray needs the AppIndicator extension; "
                             "the settings window opens at start instead\n");
        if (spec.on_second_start) spec.on_second_start(*app);
    }
    std::unique_ptr<StallProbe> probe;
    if (const char* file = g_getenv(StallProbe::variable))
        probe = std::make_unique<StallProbe>(file);
    gtk_main();
    return {};
}

} // namespace lumabar::gtk
