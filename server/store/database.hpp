#pragma once

#include "base/error.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumabar::server {

using SqlValue = std::variant<std::monostate, std::int64_t, std::string>;
using SqlRow = std::vector<std::optional<std::string>>; // every column as text, NULL as none

struct SqlResult {
    std::vector<SqlRow> rows;
    std::int64_t changed = 0; // rows an INSERT, UPDATE or DELETE touched
};

// One connection. Statements take their values only as bound parameters, written $1, $2, ...
// as PostgreSQL writes them; $N binds params[N-1].
class SqlConnection {
  public:
    virtual ~SqlConnection() = default;
    virtual Result<SqlResult> run(std::string_view sql, std::span<const SqlValue> params = {}) = 0;
};

// The storage back end: a pool of connections to one SQLite file or one PostgreSQL database.
class Database {
  public:
    virtual ~Database() = default;
    virtual Result<SqlResult> run(std::string_view sql, std::span<const SqlValue> params = {}) = 0;
    // Runs `work` in one transaction that no other connection, here or in another server
    // instance, runs at the same time; commits when it succeeds.
    virtual Result<void> exclusively(const std::function<Result<void>(SqlConnection&)>& work) = 0;
};

} // namespace lumabar::server
