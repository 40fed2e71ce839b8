/*
 * Keeps installs, their linked accounts and the logins under way in the database, and can only be
 * had through open, which migrates the schema first. Tokens pass through the cipher on their way
 * in and out, so the tables hold them sealed. A row in installs outlives its link: a null
 * refresh_token means registered but not linked. Every change to a link raises the row's
 * generation, and a caller hands back the generation it read so that a slow token refresh or
 * unlink cannot overwrite a newer link.
 */
#include "account_store.hpp"

#include "schema.hpp"

#include <array>
#include <charconv>

namespace lumabar::server {
namespace {

// A null column or text that does not start with a number gives 0.
std::int64_t number(const std::optional<std::string>& text) {
    std::int64_t value = 0;
    if (text) std::from_chars(text->data(), text->data() + text->size(), value);
    return value;
}

// Sizes the array from the argument count; the order of the arguments must match $1, $2 and so on
// in the statement.
template <typename... Values> auto params(Values&&... values) {
    return std::array<SqlValue, sizeof...(Values)>{SqlValue(std::forward<Values>(values))...};
}

} // namespace

Result<AccountStore> AccountStore::open(std::unique_ptr<Database> database, TokenCipher cipher) {
    if (auto migrated = migrate_schema(*database); !migrated)
        return std::unexpected(migrated.error());
    return AccountStore(std::move(database), std::move(cipher));
}

// Inserting first lets the database settle a race: of two calls with the same new hash, one
// changes a row and returns added, while the other changes none and goes on to read the existing
// row.
Result<Registration> AccountStore::register_install(std::string_view hash, std::int64_t now) {
    const auto added = database_->run(
        "INSERT INTO installs (hash, registered_at) VALUES ($1, $2) ON CONFLICT (hash) DO NOTHING",
        params(std::string(hash), now));
    if (!added) return std::unexpected(added.error());
    if (added->changed == 1) return Registration::added;
    const auto found = database_->run("SELECT refresh_token FROM installs WHERE hash = $1",
                                      params(std::string(hash)));
    if (!found) return std::unexpected(found.error());
    if (found->rows.empty()) return fail("an install vanished while it was registered");
    return found->rows[0][0] ? Registration::linked : Registration::unlinked;
}

// There are three good outcomes: no value for an unknown hash, an Install without an account for a
// registered but unlinked one, and a full account. A token that cannot be opened is an error, not
// an unlinked install.
Result<std::optional<Install>> AccountStore::find_install(std::string_view hash) {
    const auto found = database_->run(
        "SELECT access_token, refresh_token, token_time, token_expires, email, generation "
        "FROM installs WHERE hash = $1",
        params(std::string(hash)));
    if (!found) return std::unexpected(found.error());
    if (found->rows.empty()) return std::nullopt;
    const SqlRow& row = found->rows[0];
    if (!row[1]) return Install{};
    auto access = cipher_.open(row[0].value_or(""));
    if (!access) return std::unexpected(access.error());
    auto refresh = cipher_.open(*row[1]);
    if (!refresh) return std::unexpected(refresh.error());
    return Install{LinkedAccount{
        .tokens = {.access_token = std::move(*access),
                   .refresh_token = std::move(*refresh),
                   .issued = number(row[2]),
                   .expires = number(row[3])},
        .email = row[4].value_or(""),
        .generation = number(row[5]),
    }};
}

// Unknown and unlinked installs both come back empty here; callers that must tell them apart need
// find_install.
Result<std::optional<LinkedAccount>> AccountStore::find_account(std::string_view hash) {
    auto install = find_install(hash);
    if (!install) return std::unexpected(install.error());
    if (!*install) return std::nullopt;
    return std::move((*install)->account);
}

// Replaces any earlier link without asking for its generation, since a new login wins over
// whatever was there. False means that the hash is not registered.
Result<bool> AccountStore::link(std::string_view hash, const Tokens& tokens,
                                std::string_view email) {
    const auto linked = database_->run(
        "UPDATE installs SET access_token = $2, refresh_token = $3, token_time = $4, "
        "token_expires = $5, email = $6, generation = generation + 1 WHERE hash = $1",
        params(std::string(hash), cipher_.seal(tokens.access_token),
               cipher_.seal(tokens.refresh_token), tokens.issued, tokens.expires,
               std::string(email)));
    if (!linked) return std::unexpected(linked.error());
    return linked->changed == 1;
}

// Writes only if the link is still the one the caller read. If two refreshes both start from
// generation 7, the first stores its tokens and makes it 8, and the second matches no row and gets
// false. The e-mail address stays as it was.
Result<bool> AccountStore::replace_tokens(std::string_view hash, std::int64_t generation,
                                          const Tokens& tokens) {
    const auto replaced = database_->run(
        "UPDATE installs SET access_token = $2, refresh_token = $3, token_time = $4, "
        "token_expires = $5, generation = generation + 1 "
        "WHERE hash = $1 AND generation = $6 AND refresh_token IS NOT NULL",
        params(std::string(hash), cipher_.seal(tokens.access_token),
               cipher_.seal(tokens.refresh_token), tokens.issued, tokens.expires, generation));
    if (!replaced) return std::unexpected(replaced.error());
    return replaced->changed == 1;
}

// The generation is raised, not reset, so a refresh begun before the unlink cannot match a link
// made later. The install itself stays registered.
Result<bool> AccountStore::unlink(std::string_view hash, std::int64_t generation) {
    const auto unlinked = database_->run(
        "UPDATE installs SET access_token = NULL, refresh_token = NULL, token_time = NULL, "
        "token_expires = NULL, email = NULL, generation = generation + 1 "
        "WHERE hash = $1 AND generation = $2",
        params(std::string(hash), generation));
    if (!unlinked) return std::unexpected(unlinked.error());
    return unlinked->changed == 1;
}

Result<void> AccountStore::add_pending_login(std::string_view state, const PendingLogin& login,
                                             std::int64_t now) {
    // Logins that were never finished are cleared out here, on each new one, so they do not pile
    // up. One that expires exactly at now is already dropped.
    const auto dropped =
        database_->run("DELETE FROM pending_logins WHERE expires <= $1", params(now));
    if (!dropped) return std::unexpected(dropped.error());
    const auto added = database_->run(
        "INSERT INTO pending_logins (state, hash, browser, expires) VALUES ($1, $2, $3, $4)",
        params(std::string(state), login.hash, login.browser, login.expires));
    if (!added) return std::unexpected(added.error());
    return {};
}

// Reading and deleting in one statement makes a state good for a single use, even when two
// requests bring it at once. Expiry is not checked here, so the caller has to compare expires with
// the time itself.
Result<std::optional<PendingLogin>> AccountStore::take_pending_login(std::string_view state) {
    const auto taken = database_->run(
        "DELETE FROM pending_logins WHERE state = $1 RETURNING hash, browser, expires",
        params(std::string(state)));
    if (!taken) return std::unexpected(taken.error());
    if (taken->rows.empty()) return std::nullopt;
    const SqlRow& row = taken->rows[0];
    return PendingLogin{
        .hash = row[0].value_or(""), .browser = row[1].value_or(""), .expires = number(row[2])};
}

} // namespace lumabar::server
