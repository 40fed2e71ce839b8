#pragma once

#include "base/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumabar::server {

// Per client (an IPv4 address, or an IPv6 /64) unless said otherwise.
struct RateLimits {
    int init_per_minute = 60;
    int register_per_minute = 10;
    int register_per_day = 20;
    int login_per_minute = 10;        // the link page, its confirmation and the redirect back
    int release_per_minute = 30;      // release files and the latest-release answer
    int unknown_hash_per_minute = 60; // for the whole service
};

// Against clients that hold request threads by sending slowly.
struct ConnectionLimits {
    int request_deadline_seconds = 10; // for a request's head and body together
    int per_client = 8;                // open connections
};

struct ServerConfig {
    std::string listen_host = "127.0.0.1";
    int listen_port = 8788;
    std::string public_base_url; // no trailing slash; the login redirect is this + "/login"
    // Both empty when login is not set up: registration and init still work.
    std::string client_id;
    std::string client_secret;
    std::string spotify_accounts_base = "https://accounts.spotify.com";
    std::string spotify_api_base = "https://api.spotify.com";
    std::string database; // a SQLite file, or a postgresql:// connection string
    std::filesystem::path key_file;
    std::filesystem::path releases_dir;
    std::string page_origin = "lumabar://localhost";
    // The repository whose latest release the service answers for, as a code-hosting API would.
    std::string release_owner = "lumabar";
    std::string release_repo = "lumabar";
    RateLimits limits;
    ConnectionLimits connections;
    // Proxies whose X-Forwarded-For names the client; anyone else's is not believed.
    std::vector<std::string> trusted_proxies;

    bool login_set_up() const { return !client_id.empty(); }
    // Where Spotify sends the browser back to, exactly as the authorize request names it.
    std::string login_redirect() const { return public_base_url + "/login"; }
    bool uses_postgres() const;
};

// Reads the config file and the client secret it names. Relative paths count from the config
// file's folder; the errors name the file and what is wrong in one line.
Result<ServerConfig> load_config(const std::filesystem::path& file);

// The same from the config's text; `folder` anchors relative paths.
Result<ServerConfig> parse_config(std::string_view text, const std::filesystem::path& folder);

} // namespace lumabar::server
