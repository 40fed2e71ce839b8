#pragma once

#include "database.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace lumabar::server {

// Whether the configured database is a PostgreSQL connection string rather than a file.
bool is_postgres_url(std::string_view database);

// PostgreSQL for a postgresql:// (or postgres://) connection string, else the SQLite file.
Result<std::unique_ptr<Database>> open_database(const std::string& database);

} // namespace lumabar::server
