#pragma once

#include "database.hpp"

#include <memory>
#include <string>

namespace lumabar::server {

// A PostgreSQL database named by a libpq connection string ("postgresql://...").
Result<std::unique_ptr<Database>> open_postgres(const std::string& conninfo,
                                                std::size_t connections);

} // namespace lumabar::server
