#include "open_database.hpp"

#include "postgres_database.hpp"
#include "sqlite_database.hpp"

namespace lumabar::server {

bool is_postgres_url(std::string_view database) {
    return database.starts_with("postgresql://") || database.starts_with("postgres://");
}

Result<std::unique_ptr<Database>> open_database(const std::string& database) {
    // Enough for the request threads to rarely wait, few enough for a shared PostgreSQL.
    constexpr std::size_t connections = 4;
    if (is_postgres_url(database)) return open_postgres(database, connections);
    return open_sqlite(database, connections);
}

} // namespace lumabar::server
