/*
 * Hands out Spotify access tokens to installs known by a hash, and links installs to accounts.
 * init serves the stored token while it is young, and otherwise refreshes it under a lock through
 * refreshed. Linking takes two calls: start_login stores a pending login, and login consumes it
 * and exchanges the code for tokens. The store holds the lasting state; a refresh passes it the
 * generation it started from, so that a record changed in the meantime is not overwritten.
 */
#include "account_service.hpp"

#include "crypto/random_token.hpp"

namespace lumabar::server {
namespace {

InitAnswer answer_with(const LinkedAccount& account) {
    return {account.tokens.access_token, account.email, account.tokens.issued};
}

} // namespace

Result<Registration> AccountService::register_install(std::string_view hash) {
    return store_.register_install(hash, clock_());
}

// The same hash maps to the same mutex within this process. Different hashes may share one, which
// costs them only waiting. Other instances are not held back by it; the generation check in
// refreshed covers those.
std::mutex& AccountService::refresh_lock(std::string_view hash) {
    return refresh_locks_[std::hash<std::string_view>{}(hash) % refresh_locks_.size()];
}

// An unknown install is answered with registered = false, so that it can be told from a known
// install without an account, which gets the default answer.
Result<InitAnswer> AccountService::init(std::string_view hash) {
    const auto install = store_.find_install(hash);
    if (!install) return std::unexpected(install.error());
    if (!*install)
        return InitAnswer{.access_token = {}, .email = {}, .token_time = 0, .registered = false};
    const auto& linked = (*install)->account;
    if (!linked) return InitAnswer{};
    // The common case takes no lock: a token no older than refresh_after is returned as stored.
    if (clock_() - linked->tokens.issued <= refresh_after) return answer_with(*linked);

    // The lock is held until return, including the network call in refreshed. A second request for
    // the same hash therefore waits, then finds the new token instead of spending the refresh
    // token again.
    const std::lock_guard lock(refresh_lock(hash));
    // Read again: a request that held the lock before may have refreshed it already.
    auto account = store_.find_account(hash);
    if (!account) return std::unexpected(account.error());
    if (!*account) return InitAnswer{};
    if (clock_() - (*account)->tokens.issued <= refresh_after) return answer_with(**account);
    return refreshed(hash, **account);
}

// Expects the caller to hold the refresh lock and `account` to be the record read under it, since
// its generation decides whether the writes below take effect.
Result<InitAnswer> AccountService::refreshed(std::string_view hash, const LinkedAccount& account) {
    // Without credentials nothing can be refreshed; the token serves while it lasts.
    const auto still_valid = [&]() -> InitAnswer {
        // A token can be old enough to refresh and still be valid, so a failed refresh need not
        // interrupt the user before `expires`.
        return clock_() < account.tokens.expires ? answer_with(account) : InitAnswer{};
    };
    // When another request or instance wrote first (a refresh, a new login or an unlink), its
    // record stands.
    const auto as_stored = [&]() -> Result<InitAnswer> {
        auto current = store_.find_account(hash);
        if (!current) return std::unexpected(current.error());
        return *current ? answer_with(**current) : InitAnswer{};
    };
    if (!spotify_) return still_valid();
    auto grant = spotify_->refresh(account.tokens.refresh_token);
    if (!grant) {
        // Only invalid_grant says that the refresh token itself is dead. Other errors may pass, so
        // the link is kept and a later init tries again.
        if (grant.error().kind != SpotifyError::invalid_grant) {
            log_("init: token refresh failed: " + grant.error().text);
            return still_valid();
        }
        // The user revoked the app or the token died: the link is gone.
        auto unlinked = store_.unlink(hash, account.generation);
        if (!unlinked) return std::unexpected(unlinked.error());
        // The record changed during the refresh, for example through a new login, so the rejected
        // token is no longer the one that counts.
        if (!*unlinked) return as_stored();
        log_("init: an install was unlinked: Spotify no longer accepts its refresh token");
        return InitAnswer{};
    }
    const std::int64_t now = clock_();
    LinkedAccount renewed = account;
    // A refresh reply may leave out the refresh token, in which case the old one stays in use;
    // losing it would make the next refresh impossible. Times are in milliseconds and expires_in
    // is in seconds, so 3600 puts the expiry 3,600,000 after now.
    renewed.tokens = {.access_token = grant->access_token,
                      .refresh_token = grant->refresh_token.value_or(account.tokens.refresh_token),
                      .issued = now,
                      .expires = now + grant->expires_in * 1000};
    auto replaced = store_.replace_tokens(hash, account.generation, renewed.tokens);
    if (!replaced) return std::unexpected(replaced.error());
    // If the store did not take the new tokens, they are dropped and the caller gets what is
    // stored now.
    return *replaced ? answer_with(renewed) : as_stored();
}

// Only reads the store: no token is refreshed and its age plays no part.
Result<InstallState> AccountService::install_state(std::string_view hash) {
    const auto install = store_.find_install(hash);
    if (!install) return std::unexpected(install.error());
    if (!*install) return InstallState::unknown;
    return (*install)->account ? InstallState::linked : InstallState::unlinked;
}

Result<LoginStart> AccountService::start_login(std::string_view hash) {
    // Two independent random values: `state` is the key under which the pending login is found,
    // and `browser` proves who started it. Only the digest of `browser` is stored, so the stored
    // record does not reveal the value that login asks for.
    LoginStart start{.state = random_token(24), .browser = random_token(32)};
    const std::int64_t now = clock_();
    const PendingLogin pending{.hash = std::string(hash),
                               .browser = token_digest(start.browser),
                               .expires = now + login_lifetime};
    if (auto added = store_.add_pending_login(start.state, pending, now); !added)
        return std::unexpected(added.error());
    return start;
}

LoginOutcome AccountService::login(std::string_view code, std::string_view state,
                                   std::string_view browser, std::string_view error) {
    if (!spotify_) return LoginOutcome::not_set_up;
    // The state is taken before the code is spent, so that a wrong one changes nothing and a
    // right one serves once.
    std::optional<PendingLogin> pending;
    // An empty state leaves `pending` empty, which ends in a refusal below unless an error was
    // passed. An unknown state must end the same way.
    if (!state.empty()) {
        auto taken = store_.take_pending_login(state);
        if (!taken) {
            log_("login: " + taken.error().text);
            return LoginOutcome::storage_failed;
        }
        pending = std::move(*taken);
    }
    // Comes after the state was taken, so a login cancelled at Spotify uses up its state and
    // cannot be resumed.
    if (!error.empty()) return LoginOutcome::cancelled;
    // Only the browser that confirmed this login, within its lifetime, may finish it: a link
    // to Spotify's authorize page made by someone else links nothing.
    if (!pending || !same_token(pending->browser, token_digest(browser)) ||
        clock_() >= pending->expires || code.empty())
        return LoginOutcome::refused;

    auto grant = spotify_->exchange_code(code);
    if (!grant) {
        log_("login: code exchange failed: " + grant.error().text);
        // A rejected code is the request's own fault and is refused; any other error means that
        // Spotify could not be used just now.
        return grant.error().kind == SpotifyError::invalid_grant ? LoginOutcome::refused
                                                                 : LoginOutcome::unavailable;
    }
    // Without a refresh token the link would end with the first access token, so nothing is
    // stored.
    if (!grant->refresh_token) {
        log_("login: Spotify gave no refresh token");
        return LoginOutcome::unavailable;
    }
    const std::int64_t now = clock_();
    const Tokens tokens{.access_token = grant->access_token,
                        .refresh_token = *grant->refresh_token,
                        .issued = now,
                        .expires = now + grant->expires_in * 1000};
    // Fetched before linking, so that tokens and address go into the store in one call.
    const std::string email = spotify_->account_email(tokens.access_token);
    auto linked = store_.link(pending->hash, tokens, email);
    if (!linked) {
        log_("login: " + linked.error().text);
        return LoginOutcome::storage_failed;
    }
    // The store can also decline the link without an error, and the user then sees a refusal
    // rather than a storage failure.
    return *linked ? LoginOutcome::linked : LoginOutcome::refused;
}

} // namespace lumabar::server
