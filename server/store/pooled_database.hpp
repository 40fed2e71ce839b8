#pragma once

#include "database.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumabar::server {

// Hands each statement to a free connection, waiting while all are busy.
class PooledDatabase final : public Database {
  public:
    // `begin` opens an exclusive transaction on one connection, statement by statement.
    PooledDatabase(std::vector<std::unique_ptr<SqlConnection>> connections,
                   std::vector<std::string> begin);

    Result<SqlResult> run(std::string_view sql, std::span<const SqlValue> params = {}) override;
    Result<void> exclusively(const std::function<Result<void>(SqlConnection&)>& work) override;

  private:
    class Lease;

    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<SqlConnection>> idle_;
    std::vector<std::string> begin_;
};

} // namespace lumabar::server
