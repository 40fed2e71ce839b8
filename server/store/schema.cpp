#include "schema.hpp"

#include <array>
#include <charconv>

namespace lumabar::server {
namespace {

// Each step runs once, in order, and is never edited after release: a new layout is a new step.
// Types common to SQLite and PostgreSQL only.
constexpr std::array<std::string_view, 2> steps{
    // Tokens are sealed (see TokenCipher); an install is linked while refresh_token is set.
    // generation changes with every write, so that a writer can tell it raced another.
    R"(CREATE TABLE installs (
         hash TEXT PRIMARY KEY,
         registered_at BIGINT NOT NULL,
         access_token TEXT,
         refresh_token TEXT,
         token_time BIGINT,
         token_expires BIGINT,
         email TEXT,
         generation BIGINT NOT NULL DEFAULT 0))",
    // A login the person confirmed, until Spotify sends their browser back: state is what
    // Spotify carries, browser the digest of the value that only that browser holds.
    R"(CREATE TABLE pending_logins (
         state TEXT PRIMARY KEY,
         hash TEXT NOT NULL,
         browser TEXT NOT NULL,
         expires BIGINT NOT NULL))",
};

Result<std::int64_t> current_version(SqlConnection& connection) {
    auto made =
        connection.run("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
    if (!made) return std::unexpected(made.error());
    auto found = connection.run("SELECT MAX(version) FROM schema_version");
    if (!found) return std::unexpected(found.error());
    std::int64_t version = 0;
    if (!found->rows.empty() && found->rows[0][0]) {
        const std::string& text = *found->rows[0][0];
        std::from_chars(text.data(), text.data() + text.size(), version);
    }
    return version;
}

} // namespace

Result<void> migrate_schema(Database& database) {
    return database.exclusively([](SqlConnection& connection) -> Result<void> {
        auto version = current_version(connection);
        if (!version) return std::unexpected(version.error());
        if (*version > static_cast<std::int64_t>(steps.size()))
            return fail("the database was made by a newer lumabar-server (schema " +
                        std::to_string(*version) + ")");
        for (auto step = static_cast<std::size_t>(*version); step < steps.size(); ++step) {
            const SqlValue number = static_cast<std::int64_t>(step + 1);
            if (auto ran = connection.run(steps[step]); !ran) return std::unexpected(ran.error());
            if (auto noted = connection.run("INSERT INTO schema_version (version) VALUES ($1)",
                                            {&number, 1});
                !noted)
                return std::unexpected(noted.error());
        }
        return {};
    });
}

} // namespace lumabar::server
