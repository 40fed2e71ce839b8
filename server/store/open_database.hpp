#pragma once

#include "database.hpp"

#include <memory>
#include <string>

namespace lumabar::server {

// PostgreSQL for a postgresql:// (or postgres://) connection string, else the SQLite file.
Result<std::unique_ptr<Database>> open_database(const std::string& database);

} // namespace lumabar::server
