#include "pooled_database.hpp"

#include <utility>

namespace lumabar::server {

class PooledDatabase::Lease {
  public:
    explicit Lease(PooledDatabase& pool) : pool_(pool) {
        std::unique_lock lock(pool_.mutex_);
        pool_.freed_.wait(lock, [&] { return !pool_.idle_.empty(); });
        connection_ = std::move(pool_.idle_.back());
        pool_.idle_.pop_back();
    }
    ~Lease() {
        {
            const std::lock_guard lock(pool_.mutex_);
            pool_.idle_.push_back(std::move(connection_));
        }
        pool_.freed_.notify_one();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    SqlConnection& operator*() const { return *connection_; }

  private:
    PooledDatabase& pool_;
    std::unique_ptr<SqlConnection> connection_;
};

PooledDatabase::PooledDatabase(std::vector<std::unique_ptr<SqlConnection>> connections,
                               std::vector<std::string> begin)
    : idle_(std::move(connections)), begin_(std::move(begin)) {}

Result<SqlResult> PooledDatabase::run(std::string_view sql, std::span<const SqlValue> params) {
    const Lease connection(*this);
    return (*connection).run(sql, params);
}

Result<void> PooledDatabase::exclusively(const std::function<Result<void>(SqlConnection&)>& work) {
    const Lease lease(*this);
    SqlConnection& connection = *lease;
    for (const std::string& statement : begin_) {
        if (auto begun = connection.run(statement); !begun) {
            (void)connection.run("ROLLBACK");
            return std::unexpected(begun.error());
        }
    }
    auto done = work(connection);
    if (!done) {
        (void)connection.run("ROLLBACK");
        return done;
    }
    if (auto committed = connection.run("COMMIT"); !committed) {
        (void)connection.run("ROLLBACK");
        return std::unexpected(committed.error());
    }
    return {};
}

} // namespace lumabar::server
