#pragma once

#include "account/account_service.hpp"
#include "config/server_config.hpp"
#include "http/client_address.hpp"
#include "http/client_slots.hpp"
#include "http/guarded_server.hpp"
#include "http/routes.hpp"
#include "spotify/spotify_client.hpp"
#include "store/account_store.hpp"
#include "updates/update_feed.hpp"

#include <memory>

namespace lumabar::server {

// The whole service, put together from its config: storage, Spotify, the routes, the listener.
class ServerApp {
  public:
    // Opens (and migrates) the database and reads the key; nothing listens yet. `clock` stamps
    // tokens; `limit_clock` paces the limits and need not follow the calendar.
    static Result<std::unique_ptr<ServerApp>> create(const ServerConfig& config, Clock clock,
                                                     Clock limit_clock, Log log);
    ~ServerApp();

    // Binds the configured address; gives the port (the one picked when the config says 0).
    Result<int> bind();
    // Serves until stop(); false when serving failed.
    bool run();
    void stop();

  private:
    ServerApp(const ServerConfig& config, AccountStore store, Clock clock, Clock limit_clock,
              Log log);

    ServerConfig config_;
    AccountStore store_;
    std::unique_ptr<SpotifyClient> spotify_;
    AccountService accounts_;
    UpdateFeed feed_;
    ClientAddresses addresses_;
    ClientSlots slots_;
    Routes routes_;
    std::unique_ptr<GuardedServer> http_;
};

} // namespace lumabar::server
