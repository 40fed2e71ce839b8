#pragma once

#include "database.hpp"

#include <filesystem>
#include <memory>

namespace lumabar::server {

// A SQLite file in WAL mode, created readable by its owner only when missing.
Result<std::unique_ptr<Database>> open_sqlite(const std::filesystem::path& file,
                                              std::size_t connections);

} // namespace lumabar::server
