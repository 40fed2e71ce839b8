#include "routes.hpp"

#include "http/answers.hpp"

#include <httplib.h>
#include <sys/socket.h>

namespace lumabar::server {
namespace {

constexpr std::size_t body_limit = 4096;

// "https://host:port" of an http(s) base URL, which may have a path.
std::string origin_of(const std::string& base_url) {
    const auto host = base_url.find("://") + 3;
    return base_url.substr(0, base_url.find('/', host));
}

std::vector<std::string> forwarded_for(const httplib::Request& req) {
    std::vector<std::string> values;
    for (std::size_t i = 0; i < req.get_header_value_count("X-Forwarded-For"); ++i)
        values.push_back(req.get_header_value("X-Forwarded-For", i));
    return values;
}

} // namespace

Routes::Routes(AccountService& accounts, const UpdateFeed& feed, const ServerConfig& config,
               const ClientAddresses& addresses, ClientSlots& slots,
               const RateLimiter::Clock& limit_clock, Log log)
    : accounts_(accounts), feed_(feed), config_(config), addresses_(addresses), slots_(slots),
      release_path_("/repos/" + config.release_owner + "/" + config.release_repo +
                    "/releases/latest"),
      public_origin_(origin_of(config.public_base_url)),
      // The confirmation's form leads on to Spotify's authorize page, which form-action must
      // admit as well.
      page_policy_("default-src 'none'; style-src 'unsafe-inline'; form-action 'self' " +
                   origin_of(config.spotify_accounts_base) +
                   "; frame-ancestors 'none'; base-uri 'none'"),
      cookies_(config.public_base_url.starts_with("https://")), log_(log),
      init_limit_(config.limits.init_per_minute, RateLimiter::minute, limit_clock),
      register_limit_(config.limits.register_per_minute, RateLimiter::minute, limit_clock),
      register_day_limit_(config.limits.register_per_day, RateLimiter::day, limit_clock),
      login_limit_(config.limits.login_per_minute, RateLimiter::minute, limit_clock),
      release_limit_(config.limits.release_per_minute, RateLimiter::minute, limit_clock),
      unknown_hashes_(config.limits.unknown_hash_per_minute, limit_clock, std::move(log)) {}

std::function<void(const httplib::Request&, httplib::Response&)>
Routes::for_client(ClientHandler handler) {
    return
        [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
            const std::string client = addresses_.client_of(req.remote_addr, forwarded_for(req));
            // A direct client's connections are counted as they open; a proxy's connection carries
            // many clients, so each of those counts while its request is served.
            const bool proxied = addresses_.trusts(req.remote_addr);
            const auto slot = proxied ? slots_.take(client) : std::nullopt;
            if (proxied && !slot) return too_many(res);
            handler(req, res, client);
        };
}

void Routes::page_headers(httplib::Response& res) const {
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Content-Security-Policy", page_policy_);
}

void Routes::mount(httplib::Server& server) {
    server.set_payload_max_length(body_limit);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.set_keep_alive_max_count(100);
    // Headers and body go out in separate writes: without this, Nagle's algorithm holds the body
    // back until the client's delayed acknowledgement, some 40 ms per answer.
    server.set_tcp_nodelay(true);
    // The library's default, SO_REUSEPORT, would let a second server bind the same port and
    // share its connections, and leaves closed connections that a SO_REUSEADDR peer cannot
    // rebind past.
    server.set_socket_options([](int socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_default_headers({{"X-Content-Type-Options", "nosniff"}});
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            answer_error(res, res.status, res.status == 404 ? "not found" : "bad request");
    });
    server.set_exception_handler(
        [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
            log_(req.method + " " + req.path + ": the handler failed");
            answer_error(res, 500, "internal error");
        });
    mount_accounts(server);
    mount_login(server);
    mount_releases(server);
}

} // namespace lumabar::server
