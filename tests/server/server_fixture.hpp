#pragma once

#include "app/server_app.hpp"
#include "fake_spotify.hpp"
#include "login_browser.hpp"
#include "temp_dir.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumabar::test {

// The whole server in this process on a loopback port, with a fake Spotify behind it, a clock
// the test moves, and every log line kept.
class ServerFixture {
  public:
    struct Options {
        bool login = true;             // false: no Spotify app credentials in the config
        std::string extra_config = {}; // more members for the config object, e.g. ", \"x\": 1"
        std::string spotify_base = {}; // in place of the fake's address
        // Rate limits high enough not to get in the way, unless a test means them to.
        std::string limits = R"(, "init_per_minute": 100000, "register_per_minute": 100000,
                                  "register_per_day": 100000, "login_per_minute": 100000,
                                  "release_per_minute": 100000,
                                  "unknown_hash_per_minute": 100000)";
    };

    ServerFixture() : ServerFixture(Options{}) {}
    explicit ServerFixture(Options options);
    ~ServerFixture();

    static constexpr const char* public_base_url = "http://lumabar.test";
    static constexpr const char* client_id = "0123456789abcdef0123456789abcdef";
    static constexpr const char* client_secret = "s3cret-of-the-app";

    httplib::Client client() const;
    FakeSpotify& spotify() { return spotify_; }
    const std::filesystem::path& folder() const { return dir_.path(); }
    void advance(std::int64_t ms) { now_ += ms; }
    std::int64_t now() const { return now_; }

    int port() const { return port_; }

    // The program's two requests.
    int register_install(const std::string& hash) const;
    nlohmann::json init(const std::string& hash) const;

    // The person's own login, start to end in one browser: the link page, its confirmation,
    // Spotify's authorize page (the fake) and the redirect back.
    httplib::Result login(const std::string& hash);
    LoginBrowser browser() const { return LoginBrowser("127.0.0.1", port_); }
    // Opens the link page and confirms it in `browser`: Spotify's authorize address, empty
    // when the service did not send the browser on.
    std::string confirm(LoginBrowser& browser, const std::string& hash) const;
    // Spotify's authorize page at `authorize`, then its redirect back to the service in
    // `browser`.
    httplib::Result back_from_spotify(LoginBrowser& browser, const std::string& authorize) const;
    // The redirect back as Spotify would send it for `authorize`, with `query` (such as
    // "code=..." or "error=access_denied") before the state.
    httplib::Result back_with(LoginBrowser& browser, const std::string& authorize,
                              const std::string& query) const;

    std::vector<std::string> log_lines() const;
    long long count_installs() const; // rows in the database, read directly

  private:
    TempDir dir_;
    FakeSpotify spotify_;
    std::atomic<std::int64_t> now_{1'700'000'000'000};
    mutable std::mutex log_mutex_;
    std::vector<std::string> log_;
    std::unique_ptr<server::ServerApp> app_;
    int port_ = -1;
    std::thread thread_;
};

} // namespace lumabar::test
