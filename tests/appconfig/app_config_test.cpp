#include "app_config.hpp"
#include "scope_checks.hpp"

#include "settings.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace lumabar {
namespace {

std::string base64_decode(std::string_view text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return {};
    out.resize(length);
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
        if (text[i] == '%' && i + 2 < text.size() &&
            std::from_chars(&text[i + 1], &text[i + 3], value, 16).ptr == &text[i + 3]) {
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

TEST(AppConfigRecord, WindowTableInCreationOrder) {
    struct Row {
        std::string_view label, title;
        double width, height;
        bool center, visible, maximizable;
    };
    const std::vector<Row> expected{
        {"main", "main", 380, 520, false, false, true},
        {"mini", "mini", 105, 105, false, true, true},
        {"settings", "Settings", 680, 480, true, false, false},
    };
    const auto& config = app_config();
    ASSERT_EQ(config.windows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& row = expected[i];
        const auto& spec = config.windows[i];
        SCOPED_TRACE(row.label);
        EXPECT_EQ(spec.label, row.label);
        EXPECT_EQ(spec.title, row.title);
        EXPECT_EQ(spec.url, "index.html");
        EXPECT_EQ(spec.width, row.width);
        EXPECT_EQ(spec.height, row.height);
        EXPECT_EQ(spec.center, row.center);
        EXPECT_EQ(spec.visible, row.visible);
        EXPECT_EQ(spec.maximizable, row.maximizable);
        EXPECT_FALSE(spec.x || spec.y);
        EXPECT_FALSE(spec.min_width || spec.min_height || spec.max_width || spec.max_height);
        EXPECT_TRUE(spec.transparent);
        EXPECT_FALSE(spec.decorations);
        EXPECT_TRUE(spec.always_on_top);
        EXPECT_TRUE(spec.skip_taskbar);
        EXPECT_TRUE(spec.focus && spec.resizable && spec.minimizable && spec.closable);
        EXPECT_FALSE(spec.fullscreen || spec.maximized || spec.content_protected);
        EXPECT_FALSE(spec.accept_first_mouse);
        EXPECT_TRUE(spec.file_drop_enabled);
        EXPECT_EQ(find_window(config, row.label), &spec);
    }
    EXPECT_EQ(find_window(config, "Main"), nullptr);
}

TEST(AppConfigRecord, IdentityAndServiceLimits) {
    const auto& config = app_config();
    EXPECT_EQ(config.app_name, "Lumabar");
    EXPECT_EQ(config.app_version, "0.1.3");
    EXPECT_EQ(config.bundle_id, "com.lumabar");
    ASSERT_EQ(config.file_scope.size(), 1u);
    EXPECT_EQ(config.file_scope[0], "$APP/*");
    // Empty scopes admit nothing: no local file served by URL, no host-side HTTP request.
    EXPECT_TRUE(config.asset_file_scope.empty());
    EXPECT_TRUE(config.host_http_scope.empty());
    EXPECT_TRUE(config.security.remote_ipc_origins.empty());
}

TEST(AppConfigRecord, EndpointDecodesToTheTemplate) {
    const auto& updater = app_config().updater;
    EXPECT_TRUE(updater.active);
    EXPECT_TRUE(updater.dialog);
    ASSERT_EQ(updater.endpoints.size(), 1u);
    const std::string_view held = updater.endpoints[0];
    EXPECT_EQ(held.find('{'), std::string_view::npos) << held;
    const std::string base = settings::update_base_url;
    // HTTPS, or plain HTTP only to a service on this machine (the embedded default).
    EXPECT_TRUE(base.starts_with("https://") || base.starts_with("http://127.0.0.1:") ||
                base.starts_with("http://localhost:") || base.starts_with("http://[::1]:"))
        << base;
    EXPECT_EQ(percent_decode(held), base + "/lumabar/updates/{{target}}/{{current_version}}");
}

TEST(AppConfigRecord, UpdaterKeyIsAMinisignPublicKeyFile) {
    ASSERT_GE(sodium_init(), 0);
    const std::string_view key = app_config().updater.public_key;
    ASSERT_EQ(key.size(), 152u);
    const std::string file = base64_decode(key);
    ASSERT_FALSE(file.empty()) << "not base64: " << key;

    // "untrusted comment: <text ending in the key id>\n<base64 of "Ed", id, key>\n"
    const auto first_end = file.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    ASSERT_TRUE(file.ends_with('\n'));
    const std::string comment = file.substr(0, first_end);
    const std::string key_line = file.substr(first_end + 1, file.size() - first_end - 2);
    EXPECT_TRUE(comment.starts_with("untrusted comment: ")) << comment;
    EXPECT_EQ(key_line.find('\n'), std::string::npos) << "more than two lines";

    const std::string packed = base64_decode(key_line);
    ASSERT_EQ(packed.size(), 2u + 8u + 32u) << key_line;
    EXPECT_EQ(packed.substr(0, 2), "Ed");
    // minisign prints the little-endian key id as one upper-case hex number.
    std::string id;
    for (int i = 9; i >= 2; --i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(packed[i]));
        id += hex;
    }
    EXPECT_TRUE(comment.ends_with(id)) << comment << " vs " << id;
    EXPECT_EQ(crypto_core_ed25519_is_valid_point(
                  reinterpret_cast<const unsigned char*>(packed.data()) + 10),
              1);
}

TEST(AppConfigRecord, PatternsCompile) {
    const auto& config = app_config();
    EXPECT_TRUE(check_patterns(config).has_value());
    AppConfig broken = config;
    broken.open_url_pattern = "^(mailto:";
    EXPECT_EQ(check_patterns(broken).error().text,
              "invalid pattern in the configuration: ^(mailto:");
}

TEST(AppConfigRecord, WebApiHostnameDropsThePort) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases{
        {"api.spotify.com", "api.spotify.com"},
        {"127.0.0.1:47812", "127.0.0.1"},
        {"[::1]:8443", "[::1]"},
        {"[::1]", "[::1]"},
    };
    for (const auto& [given, host] : cases) {
        ServiceSettings services{};
        services.web_api_host = given;
        EXPECT_EQ(web_api_hostname(services), host) << given;
    }
}

} // namespace
} // namespace lumabar
