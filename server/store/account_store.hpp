#pragma once

#include "crypto/token_cipher.hpp"
#include "database.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumabar::server {

enum class Registration { added, unlinked, linked };

// Times in milliseconds since the Unix epoch.
struct Tokens {
    std::string access_token;
    std::string refresh_token;
    std::int64_t issued = 0;
    std::int64_t expires = 0;
};

struct LinkedAccount {
    Tokens tokens;
    std::string email;
    std::int64_t generation = 0; // what replace_tokens and unlink compare against
};

// A registered install, and its account while it is linked.
struct Install {
    std::optional<LinkedAccount> account;
};

// A login the person confirmed, waiting for Spotify to send their browser back.
struct PendingLogin {
    std::string hash;
    std::string browser; // a digest of the value the browser holds
    std::int64_t expires = 0;
};

// Install hashes and the Spotify account each is linked to. Hashes are checked by the caller;
// here they are only values.
class AccountStore {
  public:
    // Migrates the schema first.
    static Result<AccountStore> open(std::unique_ptr<Database> database, TokenCipher cipher);

    Result<Registration> register_install(std::string_view hash, std::int64_t now);
    // None when the hash is not registered.
    Result<std::optional<Install>> find_install(std::string_view hash);
    // None when the hash is unknown or not linked.
    Result<std::optional<LinkedAccount>> find_account(std::string_view hash);
    // Links (or links anew) a registered hash; false when it is not registered.
    Result<bool> link(std::string_view hash, const Tokens& tokens, std::string_view email);
    // Both false when the account changed since `generation` was read: another request won.
    Result<bool> replace_tokens(std::string_view hash, std::int64_t generation,
                                const Tokens& tokens);
    Result<bool> unlink(std::string_view hash, std::int64_t generation);

    // Keeps a confirmed login under its state; drops those expired by `now`.
    Result<void> add_pending_login(std::string_view state, const PendingLogin& login,
                                   std::int64_t now);
    // Takes the login out: a state serves once, whatever comes of it.
    Result<std::optional<PendingLogin>> take_pending_login(std::string_view state);

  private:
    AccountStore(std::unique_ptr<Database> database, TokenCipher cipher)
        : database_(std::move(database)), cipher_(std::move(cipher)) {}

    std::unique_ptr<Database> database_;
    TokenCipher cipher_;
};

} // namespace lumabar::server
