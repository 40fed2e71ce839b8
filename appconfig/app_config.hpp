#pragma once

#include "embedded_assets.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace lumabar {

struct WindowSpec {
    std::string_view label;
    std::string_view title;
    std::string_view url;
    double width;
    double height;
    std::optional<double> x, y;
    std::optional<double> min_width, min_height, max_width, max_height;
    bool center;
    bool visible;
    bool transparent;
    bool decorations;
    bool always_on_top;
    bool skip_taskbar;
    bool focus;
    bool resizable;
    bool maximizable;
    bool minimizable;
    bool closable;
    bool fullscreen;
    bool maximized;
    bool content_protected;
    bool accept_first_mouse;
    bool file_drop_enabled;
};

// One argument rule of a scoped command: a fixed text, or the page's value checked by a pattern.
struct FixedArg {
    std::string_view text;
};
struct ValidatedArg {
    std::string_view pattern;
};
using ArgRule = std::variant<FixedArg, ValidatedArg>;

struct CommandScope {
    std::string_view name;
    std::string_view program;
    std::span<const ArgRule> args;
    bool sidecar;
};

struct TraySpec {
    std::string_view icon_path;
    bool icon_template;
    bool menu_on_left_click;
};

struct PageSecurity {
    std::optional<std::string_view> content_security_policy;
    bool freeze_page_prototypes;
    std::span<const std::string_view> remote_ipc_origins;
    bool isolated_bridge;
    bool global_host_api;
    bool transparent_window_support;
};

struct UpdaterSpec {
    bool active;
    bool dialog;
    std::span<const std::string_view> endpoints; // percent-encoded templates
    std::string_view public_key;
};

// Service settings the pages need; the host hands them over with the window label.
struct ServiceSettings {
    std::string_view account_api_base;
    std::string_view spotify_accounts_host;
    std::string_view spotify_client_id;
    std::string_view web_api_host;
    std::string_view release_api_base;
    std::string_view release_owner;
    std::string_view release_repo;
    // A certificate (PEM) the pages accept for the Web API host besides the system's; or empty.
    std::string_view trusted_cert;
};

// The policy the page is served with: its own scripts, styles and fonts; images also from
// https and data:; requests only to the account service, the Web API and the release API.
std::string content_security_policy(const ServiceSettings& services);

// The Web API host without its port: what a certificate is matched against.
std::string_view web_api_hostname(const ServiceSettings& services);

struct AppConfig {
    std::string_view app_name;
    std::string_view app_version;
    std::string_view app_description;
    std::string_view app_authors;
    std::string_view bundle_id;
    std::span<const std::string_view> bundle_icons;
    bool bundle_active;

    std::span<const WindowSpec> windows;
    TraySpec tray;

    std::span<const CommandScope> command_scope;
    std::string_view open_url_pattern;
    std::span<const std::string_view> file_scope;
    std::span<const std::string_view> asset_file_scope;
    std::span<const std::string_view> host_http_scope;

    PageSecurity security;
    UpdaterSpec updater;
    ServiceSettings services;
    std::span<const EmbeddedAsset> assets;
};

// The one constant record the host is built with.
const AppConfig& app_config();

const WindowSpec* find_window(const AppConfig& config, std::string_view label);

} // namespace lumabar
