#include "app_config.hpp"

#include "settings.hpp"

#include <array>

namespace lumabar {
namespace {

constexpr WindowSpec window(std::string_view label, std::string_view title, double width,
                            double height, bool center, bool visible, bool maximizable) {
    return WindowSpec{
        .label = label,
        .title = title,
        .url = "index.html",
        .width = width,
        .height = height,
        .x = std::nullopt,
        .y = std::nullopt,
        .min_width = std::nullopt,
        .min_height = std::nullopt,
        .max_width = std::nullopt,
        .max_height = std::nullopt,
        .center = center,
        .visible = visible,
        .transparent = true,
        .decorations = false,
        .always_on_top = true,
        .skip_taskbar = true,
        .focus = true,
        .resizable = true,
        .maximizable = maximizable,
        .minimizable = true,
        .closable = true,
        .fullscreen = false,
        .maximized = false,
        .content_protected = false,
        .accept_first_mouse = false,
        .file_drop_enabled = true,
    };
}

constexpr std::array windows{
    window("main", "main", 380, 520, false, false, true),
    window("mini", "mini", 105, 105, false, true, true),
    window("settings", "Settings", 680, 480, true, false, false),
};

// Each command admits exactly the scripts the page sends, so a page cannot tell a player to
// open an address or start another application. \Q...\E quotes script text, \A and \z anchor
// the whole value.
constexpr std::string_view track_scripts =
    R"(\A\Qtell application "Spotify" to {\E(?:\Qartist of current track & ";", artwork url of )"
    R"(current track & ";", id of current track & ";", repeating & ";", shuffling & ";", player )"
    R"(state & ";", name of current track\E|\Qartwork url of current track\E)\}\z)";
constexpr std::string_view status_script = R"(\A\Qtell application "Spotify" to player state\E\z)";
constexpr std::string_view play_scripts =
    R"(\A\Qtell application "Spotify" to play\E(?: track "spotify:track:[0-9A-Za-z]+")?\z)";
constexpr std::string_view timestamp_scripts =
    R"(\A\Qtell application "Spotify" to \E(?:\Qset currentSeconds to (player position as )"
    R"(integer) & "," & ((duration of current track) / 1000 as integer)\E|set player position )"
    R"(to -?[0-9]+(?:\.[0-9]+)?|\Qset shuffling to not shuffling\E|\Qset repeating to )"
    R"((repeating is not true)\E|previous track|next track|playpause)\z)";
constexpr std::string_view spotify_only = R"(\ASpotify\z)";

constexpr std::array<ArgRule, 2> track_args{FixedArg{"-e"}, ValidatedArg{track_scripts}};
constexpr std::array<ArgRule, 2> status_args{FixedArg{"-e"}, ValidatedArg{status_script}};
constexpr std::array<ArgRule, 2> play_args{FixedArg{"-e"}, ValidatedArg{play_scripts}};
constexpr std::array<ArgRule, 2> open_args{FixedArg{"-a"}, ValidatedArg{spotify_only}};
constexpr std::array<ArgRule, 2> timestamp_args{FixedArg{"-e"}, ValidatedArg{timestamp_scripts}};

constexpr std::array command_scope{
    CommandScope{"get-track", "osascript", track_args, false},
    CommandScope{"get-player-status", "osascript", status_args, false},
    CommandScope{"play", "osascript", play_args, false},
    CommandScope{"open-spotify", "open", open_args, false},
    CommandScope{"get-timestamp", "osascript", timestamp_args, false},
};

constexpr std::array<std::string_view, 5> bundle_icons{"icons/32x32.png", "icons/128x128.png",
                                                       "icons/128x128@2x.png", "icons/icon.icns",
                                                       "icons/icon.ico"};

constexpr std::array<std::string_view, 1> file_scope{"$APP/*"};

// Held as the parsed URL keeps it: braces percent-encoded.
constexpr std::string_view endpoint_path =
    "/lumabar/updates/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D";

const std::string& endpoint() {
    static const std::string url =
        std::string(settings::update_base_url) + std::string(endpoint_path);
    return url;
}

} // namespace

const AppConfig& app_config() {
    static const std::array<std::string_view, 1> endpoints{endpoint()};
    static const ServiceSettings services{.account_api_base = settings::account_api_base,
                                          .spotify_accounts_host = settings::spotify_accounts_host,
                                          .spotify_client_id = settings::spotify_client_id,
                                          .web_api_host = settings::web_api_host,
                                          .release_api_base = settings::release_api_base,
                                          .release_owner = settings::release_owner,
                                          .release_repo = settings::release_repo,
                                          .trusted_cert = settings::trusted_cert};
    static const std::string policy = content_security_policy(services);
    static const AppConfig config{
        .app_name = "Lumabar",
        .app_version = settings::app_version,
        .app_description = "Spotify widget to control your music",
        .app_authors = "you",
        .bundle_id = "com.lumabar",
        .bundle_icons = bundle_icons,
        .bundle_active = true,
        .windows = windows,
        .tray = {.icon_path = "icons/icon.png", .icon_template = true, .menu_on_left_click = true},
        .command_scope = command_scope,
        .open_url_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)",
        .file_scope = file_scope,
        .asset_file_scope = {},
        .host_http_scope = {},
        .security = {.content_security_policy = policy,
                     .freeze_page_prototypes = false,
                     .remote_ipc_origins = {},
                     .isolated_bridge = false,
                     .global_host_api = false,
                     .transparent_window_support = true},
        .updater = {.active = true,
                    .dialog = true,
                    .endpoints = endpoints,
                    .public_key = settings::updater_pubkey},
        .services = services,
        .assets = embedded_assets(),
    };
    return config;
}

std::string_view web_api_hostname(const ServiceSettings& services) {
    std::string_view host = services.web_api_host;
    if (host.starts_with('[')) { // an IPv6 literal, with or without a port
        const auto end = host.find(']');
        return end == std::string_view::npos ? host : host.substr(0, end + 1);
    }
    return host.substr(0, host.find(':'));
}

const WindowSpec* find_window(const AppConfig& config, std::string_view label) {
    for (const auto& spec : config.windows)
        if (spec.label == label) return &spec;
    return nullptr;
}

} // namespace lumabar
