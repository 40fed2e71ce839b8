#pragma once

#include "account/account_service.hpp"
#include "config/server_config.hpp"
#include "http/rate_limiter.hpp"
#include "updates/update_feed.hpp"

#include <atomic>

namespace httplib {
class Server;
}

namespace lumabar::server {

// Request threads, and how many of them logins may hold at once while the music service answers.
inline constexpr int request_threads = 32;
inline constexpr int max_logins_waiting = request_threads / 2;

// The HTTP face of the service: registration, init and the login redirect for the program,
// the update check and release files for its updater, and the latest release's tag for the
// settings window's Update page.
class Routes {
  public:
    Routes(AccountService& accounts, const UpdateFeed& feed, const ServerConfig& config,
           const RateLimiter::Clock& limit_clock, Log log);

    // Also sets the server's limits (body size, time-outs) and its error answers.
    void mount(httplib::Server& server);

  private:
    AccountService& accounts_;
    const UpdateFeed& feed_;
    std::string page_origin_;
    std::string release_path_; // "/repos/{owner}/{repo}/releases/latest"
    Log log_;
    RateLimiter init_limit_;
    RateLimiter register_limit_;
    RateLimiter login_limit_;
    std::atomic<int> logins_waiting_{0}; // on the music service, now
};

} // namespace lumabar::server
