#pragma once

#include "spotify/spotify_client.hpp"
#include "store/account_store.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace lumabar::server {

using Clock = std::function<std::int64_t()>; // milliseconds since the Unix epoch
// Takes one line for the operator: never a token, code, secret or install hash.
using Log = std::function<void(const std::string&)>;

// What init hands out: an empty token while the install is unknown or not linked.
struct InitAnswer {
    std::string access_token;
    std::string email;
    std::int64_t token_time = 0;
};

enum class LoginOutcome {
    linked,
    not_set_up,     // the server has no Spotify app credentials
    cancelled,      // the user turned the authorization down
    refused,        // the state is not a registered install, or Spotify refused the code
    unavailable,    // Spotify could not be reached or failed
    storage_failed, // the database failed
    too_many,       // this address tried too often
};

// Links install hashes to Spotify accounts and keeps their access tokens fresh. Hashes reach it
// already checked against the install-hash form.
class AccountService {
  public:
    // `spotify` is null when login is not set up.
    AccountService(AccountStore& store, SpotifyClient* spotify, Clock clock, Log log)
        : store_(store), spotify_(spotify), clock_(std::move(clock)), log_(std::move(log)) {}

    Result<Registration> register_install(std::string_view hash);
    // The token is refreshed first when it is older than 50 minutes.
    Result<InitAnswer> init(std::string_view hash);
    // `error` is what Spotify's authorize page sent back instead of a code, if anything.
    LoginOutcome login(std::string_view code, std::string_view state, std::string_view error);

    static constexpr std::int64_t refresh_after = 50 * 60 * 1000;

  private:
    Result<InitAnswer> refreshed(std::string_view hash, const LinkedAccount& account);
    std::mutex& refresh_lock(std::string_view hash);

    AccountStore& store_;
    SpotifyClient* spotify_;
    Clock clock_;
    Log log_;
    // Two inits of one install at once refresh its token once, not twice.
    std::array<std::mutex, 64> refresh_locks_;
};

} // namespace lumabar::server
