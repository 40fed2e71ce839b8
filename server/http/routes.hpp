#pragma once

#include "account/account_service.hpp"
#include "config/server_config.hpp"
#include "http/client_address.hpp"
#include "http/client_slots.hpp"
#include "http/login_cookies.hpp"
#include "http/rate_limiter.hpp"
#include "http/unknown_hash_budget.hpp"
#include "updates/update_feed.hpp"

#include <atomic>
#include <functional>
#include <optional>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace lumabar::server {

// Request threads, and how many of them logins may hold at once while the music service answers.
inline constexpr int request_threads = 32;
inline constexpr int max_logins_waiting = request_threads / 2;

// The HTTP face of the service: registration, init and the confirmed login for the program and
// its user, the update check and release files for its updater, and the latest release's tag
// for the settings window's Update page.
class Routes {
  public:
    Routes(AccountService& accounts, const UpdateFeed& feed, const ServerConfig& config,
           const ClientAddresses& addresses, ClientSlots& slots,
           const RateLimiter::Clock& limit_clock, Log log);

    // Also sets the server's limits (body size, time-outs) and its error answers.
    void mount(httplib::Server& server);

  private:
    // A handler told which client the request counts against.
    using ClientHandler =
        std::function<void(const httplib::Request&, httplib::Response&, const std::string&)>;
    std::function<void(const httplib::Request&, httplib::Response&)>
    for_client(ClientHandler handler);

    void mount_accounts(httplib::Server& server);
    void mount_login(httplib::Server& server);
    void mount_releases(httplib::Server& server);

    // The login's pages: not cached, never framed, sending no referrer.
    void page_headers(httplib::Response& res) const;
    // The checks every login page starts with; false when the page that says why is given.
    bool login_open(const std::string& client, httplib::Response& res);
    // The state of the install a login page names; none when the page that says why is given.
    std::optional<InstallState> linkable(const std::string& hash, const std::string& client,
                                         httplib::Response& res);

    AccountService& accounts_;
    const UpdateFeed& feed_;
    const ServerConfig& config_;
    const ClientAddresses& addresses_;
    ClientSlots& slots_;
    std::string release_path_;  // "/repos/{owner}/{repo}/releases/latest"
    std::string public_origin_; // scheme://host[:port] of the public base URL
    std::string page_policy_;   // the login pages' Content-Security-Policy
    LoginCookies cookies_;
    Log log_;
    RateLimiter init_limit_;
    RateLimiter register_limit_;
    RateLimiter register_day_limit_;
    RateLimiter login_limit_;
    RateLimiter release_limit_;
    UnknownHashBudget unknown_hashes_;
    std::atomic<int> logins_waiting_{0}; // on the music service, now
};

} // namespace lumabar::server
