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
    bool registered = true; // false: nobody registered this hash
};

enum class InstallState { unknown, unlinked, linked };

// A login the person confirmed: `state` goes to Spotify and comes back with the browser, which
// must then also bring `browser`, a value only it was given.
struct LoginStart {
    std::string state;
    std::string browser;
};

enum class LoginOutcome {
    linked,
    not_set_up,      // the server has no Spotify app credentials
    cancelled,       // the user turned the authorization down
    refused,         // not a login this browser confirmed in the last minutes, or Spotify
                     // refused the code
    unavailable,     // Spotify could not be reached or failed
    storage_failed,  // the database failed
    too_many,        // this address tried too often
    unknown_install, // the link names a hash nobody registered
    not_confirmed,   // the confirmation did not come from the service's own page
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
    Result<InstallState> install_state(std::string_view hash);

    bool login_set_up() const { return spotify_ != nullptr; }
    // After the person confirmed linking a registered install.
    Result<LoginStart> start_login(std::string_view hash);
    // Spotify's redirect back, with the value the browser brought; `error` is what Spotify's
    // authorize page sent instead of a code, if anything.
    LoginOutcome login(std::string_view code, std::string_view state, std::string_view browser,
                       std::string_view error);

    static constexpr std::int64_t refresh_after = 50 * 60 * 1000;
    // Time from the confirmation to Spotify's redirect back: enough to log in to Spotify.
    static constexpr std::int64_t login_lifetime = 10 * 60 * 1000;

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
