#pragma once

#include "database.hpp"

namespace lumabar::server {

// Brings the database's tables to the newest layout; safe when several instances start at once.
Result<void> migrate_schema(Database& database);

} // namespace lumabar::server
