/*
 * Puts the service together from its config and runs its listener. The steps that can fail with an
 * error come first, in create(): key, database, store; the constructor then only connects the
 * parts. A caller must bind() before run(), which serves on the socket already bound until stop()
 * is called.
 */
#include "server_app.hpp"

#include "spotify/web_spotify_client.hpp"
#include "store/open_database.hpp"

#include <httplib.h>

#include <chrono>

namespace lumabar::server {
namespace {

// Null stands for "no login" and reaches AccountService as such, so its login_set_up() agrees with
// the config's.
std::unique_ptr<SpotifyClient> spotify_for(const ServerConfig& config) {
    if (!config.login_set_up()) return nullptr;
    return std::make_unique<WebSpotifyClient>(SpotifyApp{
        .client_id = config.client_id,
        .client_secret = config.client_secret,
        .redirect_uri = config.login_redirect(),
        .accounts_base = config.spotify_accounts_base,
        .api_base = config.spotify_api_base,
    });
}

} // namespace

Result<std::unique_ptr<ServerApp>> ServerApp::create(const ServerConfig& config, Clock clock,
                                                     Clock limit_clock, Log log) {
    // The key comes before the database, so an unusable key file ends the start before the
    // database is opened.
    auto cipher = TokenCipher::from_key_file(config.key_file);
    if (!cipher) return std::unexpected(cipher.error());
    auto database = open_database(config.database);
    if (!database) return std::unexpected(database.error());
    auto store = AccountStore::open(std::move(*database), *cipher);
    if (!store) return std::unexpected(store.error());
    // Plain new, because the constructor is private and std::make_unique could not call it.
    return std::unique_ptr<ServerApp>(new ServerApp(config, std::move(*store), std::move(clock),
                                                    std::move(limit_clock), std::move(log)));
}

// Members are built in the order the header declares them, not the order written here. accounts_
// keeps a reference to store_ and a pointer into spotify_, and later parts are given earlier ones,
// so moving a declaration can hand out something not yet built.
ServerApp::ServerApp(const ServerConfig& config, AccountStore store, Clock clock, Clock limit_clock,
                     Log log)
    : config_(config), store_(std::move(store)), spotify_(spotify_for(config_)),
      accounts_(store_, spotify_.get(), std::move(clock), log), feed_(config_.releases_dir),
      addresses_(config_.trusted_proxies), slots_(config_.connections.per_client),
      routes_(accounts_, feed_, config_, addresses_, slots_, limit_clock, log),
      http_(std::make_unique<GuardedServer>(
          std::chrono::seconds(config_.connections.request_deadline_seconds), slots_, addresses_)) {
    // httplib takes ownership of the pool this returns, hence the bare new.
    http_->new_task_queue = [] { return new httplib::ThreadPool(request_threads); };
    routes_.mount(*http_);
}

ServerApp::~ServerApp() = default;

Result<int> ServerApp::bind() {
    // The two httplib calls report differently, one a port or -1, the other true or false; both
    // are brought to a port or -1 for the single check below.
    const int port =
        config_.listen_port == 0
            ? http_->bind_to_any_port(config_.listen_host)
            : (http_->bind_to_port(config_.listen_host, config_.listen_port) ? config_.listen_port
                                                                             : -1);
    if (port < 0)
        return fail("cannot listen on " + config_.listen_host + ":" +
                    std::to_string(config_.listen_port) + " (in use, or not an address here)");
    return port;
}

bool ServerApp::run() {
    return http_->listen_after_bind();
}

void ServerApp::stop() {
    http_->stop();
}

} // namespace lumabar::server
