/*
 * Turns JSON text into a checked ServerConfig, or into an error for the first problem found.
 * load_config reads the file and hands its text and folder to parse_config, which takes each key
 * through a helper that supplies a fallback when the key is absent and refuses a malformed value.
 * Many fallbacks are the initial values of ServerConfig itself, so those defaults are changed in
 * the header. The client secret is read here, while the database, key file and releases folder are
 * only resolved to paths.
 */
#include "server_config.hpp"

#include "http/client_address.hpp"
#include "platform/host/file_io.hpp"
#include "platform/host/utf8_text.hpp"
#include "store/open_database.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <set>

namespace lumabar::server {
namespace {

using nlohmann::json;

// Keys outside this set are refused, so a misspelt "listn" is an error and not a silently used
// default. A new setting must be added here as well as read in parse_config.
const std::set<std::string, std::less<>> known_keys{"listen",
                                                    "public_base_url",
                                                    "client_id",
                                                    "client_secret_file",
                                                    "spotify_accounts_base",
                                                    "spotify_api_base",
                                                    "database",
                                                    "key_file",
                                                    "releases_dir",
                                                    "page_origin",
                                                    "release_owner",
                                                    "release_repo",
                                                    "init_per_minute",
                                                    "register_per_minute",
                                                    "register_per_day",
                                                    "login_per_minute",
                                                    "release_per_minute",
                                                    "unknown_hash_per_minute",
                                                    "request_deadline_seconds",
                                                    "connections_per_client",
                                                    "trusted_proxies"};

// An absent key gives the fallback unchecked, but a present one must hold text: "" is an error,
// not a way to ask for the default. The type is tested first because get_ref throws on a mismatch.
Result<std::string> text_of(const json& config, const std::string& key, std::string fallback) {
    const auto found = config.find(key);
    if (found == config.end()) return fallback;
    if (!found->is_string() || found->get_ref<const std::string&>().empty())
        return fail("\"" + key + "\" must be non-empty text");
    return found->get<std::string>();
}

// Accepts 1 to `most`, both included: with 3600, 3600 passes and 0 or 3601 fails. A value written
// as 10.0 fails too, since JSON parsing makes it a floating-point number.
Result<int> whole_number(const json& config, const std::string& key, int fallback, int most) {
    const auto found = config.find(key);
    if (found == config.end()) return fallback;
    // Compared as long long before it is narrowed to int; 4294967297 would otherwise turn into 1
    // on a usual 32-bit int and pass.
    if (!found->is_number_integer() || found->get<long long>() < 1 ||
        found->get<long long>() > most)
        return fail("\"" + key + "\" must be a whole number from 1 to " + std::to_string(most));
    return found->get<int>();
}

// One bad entry fails the whole list. An entry counts as an address when client_key gives
// something for it, but the list keeps the text as written, not that key.
Result<std::vector<std::string>> addresses(const json& config, const std::string& key) {
    const auto found = config.find(key);
    if (found == config.end()) return std::vector<std::string>{};
    const auto message = "\"" + key + "\" must be a list of IP addresses";
    if (!found->is_array()) return fail(message);
    std::vector<std::string> out;
    for (const auto& item : *found) {
        if (!item.is_string() || client_key(item.get_ref<const std::string&>()).empty())
            return fail(message);
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Prepares a base that paths can be appended to: ServerConfig::login_redirect() adds "/login", so
// a trailing slash would be doubled and a "?" or "#" would swallow the path.
Result<std::string> base_url(const json& config, const std::string& key, std::string fallback) {
    auto url = text_of(config, key, std::move(fallback));
    if (!url) return url;
    while (url->ends_with('/'))
        url->pop_back();
    const bool web = url->starts_with("http://") || url->starts_with("https://");
    if (!web || url->find_first_of("?# ") != std::string::npos ||
        url->find("://") + 3 == url->size())
        return fail("\"" + key + "\" must be an http:// or https:// address");
    return url;
}

// Splits at the last colon, since an IPv6 host has colons of its own: "[::1]:8788" gives the host
// "::1", without brackets, and the port 8788. Port 0 is allowed and lets bind() pick a free one.
Result<void> parse_listen(const std::string& listen, ServerConfig& config) {
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return fail("\"listen\" must be host:port, such as 127.0.0.1:8788");
    std::string host = listen.substr(0, colon);
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    const std::string_view port = std::string_view(listen).substr(colon + 1);
    int number = -1;
    // from_chars stops at the first character that is no digit, so `end` must be the end of the
    // text: "80x" parses as 80 but is refused. An empty port sets `error`. The config is written
    // only after all checks have passed.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (host.empty() || error != std::errc{} || end != port.data() + port.size() || number < 0 ||
        number > 65535)
        return fail("\"listen\" must be host:port, such as 127.0.0.1:8788");
    config.listen_host = std::move(host);
    config.listen_port = number;
    return {};
}

std::filesystem::path anchored(const std::filesystem::path& folder, const std::string& path) {
    return folder / path; // an absolute path replaces the folder
}

// White space around the secret is dropped, so a file that ends in a newline works. The result is
// a copy because `secret` only views `content`, which ends with this function. Errors name the
// file, never its content.
Result<std::string> read_secret(const std::filesystem::path& file) {
    auto content = read_whole_file(file);
    if (!content) return fail("the client secret cannot be read: " + content.error().text);
    const std::string_view secret = trim_white_space(*content);
    if (!is_valid_utf8(*content) || secret.empty())
        return fail("the client secret file " + file.string() + " holds no secret");
    return std::string(secret);
}

} // namespace

// Judges the text in `database`, so ask only once that is filled in.
bool ServerConfig::uses_postgres() const {
    return is_postgres_url(database);
}

Result<ServerConfig> parse_config(std::string_view text, const std::filesystem::path& folder) {
    // With exceptions turned off, broken JSON comes back as a discarded value; valid JSON that is
    // a list or a number is refused as well.
    const json config = json::parse(text, nullptr, false);
    if (config.is_discarded() || !config.is_object()) return fail("not one JSON object");
    for (const auto& [key, value] : config.items())
        if (!known_keys.contains(key)) return fail("unknown key \"" + key + "\"");

    ServerConfig out;
    auto listen = text_of(config, "listen", "127.0.0.1:8788");
    if (!listen) return std::unexpected(listen.error());
    if (auto parsed = parse_listen(*listen, out); !parsed) return std::unexpected(parsed.error());

    const struct {
        const char* key;
        std::string* into;
        std::string fallback;
    } urls[] = {
        {"public_base_url", &out.public_base_url, "http://" + *listen},
        {"spotify_accounts_base", &out.spotify_accounts_base, out.spotify_accounts_base},
        {"spotify_api_base", &out.spotify_api_base, out.spotify_api_base},
    };
    for (const auto& url : urls) {
        auto value = base_url(config, url.key, url.fallback);
        if (!value) return std::unexpected(value.error());
        *url.into = std::move(*value);
    }

    const bool has_id = config.contains("client_id");
    // True when exactly one of the two keys is present. Neither is fine and leaves both fields
    // empty, which login_set_up() reads as no login.
    if (has_id != config.contains("client_secret_file"))
        return fail("\"client_id\" and \"client_secret_file\" go together: give both, or "
                    "neither to run without login");
    if (has_id) {
        // The "" fallback is never used, because the key is known to be present; an empty id fails
        // in text_of, so a config with both keys always ends with login set up.
        auto id = text_of(config, "client_id", "");
        if (!id) return std::unexpected(id.error());
        auto secret_file = text_of(config, "client_secret_file", "");
        if (!secret_file) return std::unexpected(secret_file.error());
        auto secret = read_secret(anchored(folder, *secret_file));
        if (!secret) return std::unexpected(secret.error());
        out.client_id = std::move(*id);
        out.client_secret = std::move(*secret);
    }

    auto database = text_of(config, "database", "accounts.db");
    auto key_file = text_of(config, "key_file", "token.key");
    auto releases = text_of(config, "releases_dir", "releases");
    auto origin = text_of(config, "page_origin", out.page_origin);
    auto owner = text_of(config, "release_owner", out.release_owner);
    auto repo = text_of(config, "release_repo", out.release_repo);
    // All six are read before any is checked, so the error reported is the first in this list.
    // They must not be dereferenced above this loop.
    for (const auto* value : {&database, &key_file, &releases, &origin, &owner, &repo})
        if (!*value) return std::unexpected(value->error());
    out.release_owner = std::move(*owner);
    out.release_repo = std::move(*repo);
    out.database = std::move(*database);
    // uses_postgres() looks at out.database, so the assignment has to come first. A connection
    // string stays untouched; a file name is anchored: "accounts.db" in /srv/app becomes
    // /srv/app/accounts.db.
    if (!out.uses_postgres()) out.database = anchored(folder, out.database).string();
    out.key_file = anchored(folder, *key_file);
    out.releases_dir = anchored(folder, *releases);
    out.page_origin = std::move(*origin);

    // Each pointer serves twice: the field's initial value is the fallback, and the parsed value
    // replaces it. With no "init_per_minute" given, 60 is read and written back.
    const struct {
        const char* key;
        int* into;
        int most;
    } numbers[] = {
        {"init_per_minute", &out.limits.init_per_minute, 1'000'000},
        {"register_per_minute", &out.limits.register_per_minute, 1'000'000},
        {"register_per_day", &out.limits.register_per_day, 1'000'000},
        {"login_per_minute", &out.limits.login_per_minute, 1'000'000},
        {"release_per_minute", &out.limits.release_per_minute, 1'000'000},
        {"unknown_hash_per_minute", &out.limits.unknown_hash_per_minute, 1'000'000},
        {"request_deadline_seconds", &out.connections.request_deadline_seconds, 3600},
        {"connections_per_client", &out.connections.per_client, 1'000'000},
    };
    for (const auto& number : numbers) {
        auto value = whole_number(config, number.key, *number.into, number.most);
        if (!value) return std::unexpected(value.error());
        *number.into = *value;
    }
    auto proxies = addresses(config, "trusted_proxies");
    if (!proxies) return std::unexpected(proxies.error());
    out.trusted_proxies = std::move(*proxies);
    return out;
}

Result<ServerConfig> load_config(const std::filesystem::path& file) {
    auto text = read_whole_file(file);
    if (!text) return fail("config " + text.error().text);
    // Made absolute before the folder is taken: a bare "server.json" has an empty parent path,
    // while its absolute form has the working directory.
    auto config = parse_config(*text, std::filesystem::absolute(file).parent_path());
    if (!config) return fail("config " + file.string() + ": " + config.error().text);
    return config;
}

} // namespace lumabar::server
