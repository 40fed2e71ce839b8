#include "sqlite_database.hpp"

#include "pooled_database.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace lumabar::server {
namespace {

using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

class SqliteConnection final : public SqlConnection {
  public:
    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    ~SqliteConnection() override {
        statements_.clear();
        sqlite3_close(db_);
    }

    Result<SqlResult> run(std::string_view sql, std::span<const SqlValue> params) override {
        auto prepared = statement(sql);
        if (!prepared) return std::unexpected(prepared.error());
        sqlite3_stmt* stmt = *prepared;
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int index = static_cast<int>(i) + 1;
            const SqlValue& value = params[i];
            int bound = SQLITE_OK;
            if (const auto* number = std::get_if<std::int64_t>(&value))
                bound = sqlite3_bind_int64(stmt, index, *number);
            else if (const auto* text = std::get_if<std::string>(&value))
                bound = sqlite3_bind_text(stmt, index, text->data(), static_cast<int>(text->size()),
                                          SQLITE_TRANSIENT);
            else
                bound = sqlite3_bind_null(stmt, index);
            if (bound != SQLITE_OK) return failed("binding a value");
        }
        SqlResult result;
        for (;;) {
            const int step = sqlite3_step(stmt);
            if (step == SQLITE_DONE) break;
            if (step != SQLITE_ROW) {
                auto error = failed("running " + std::string(sql.substr(0, 40)));
                sqlite3_reset(stmt);
                return error;
            }
            SqlRow row;
            for (int column = 0; column < sqlite3_column_count(stmt); ++column) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
                if (text)
                    row.emplace_back(std::string(
                        text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))));
                else
                    row.emplace_back(std::nullopt);
            }
            result.rows.push_back(std::move(row));
        }
        result.changed = sqlite3_changes64(db_);
        sqlite3_reset(stmt);
        return result;
    }

  private:
    Result<sqlite3_stmt*> statement(std::string_view sql) {
        if (auto found = statements_.find(sql); found != statements_.end())
            return found->second.get();
        // SQLite numbers "$1" by first appearance; "?1" is numbered as written. Our statements
        // hold no "$" but in their parameters.
        std::string text(sql);
        std::replace(text.begin(), text.end(), '$', '?');
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &stmt, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(stmt);
            return failed("preparing a statement");
        }
        statements_.emplace(std::string(sql), Statement(stmt, &sqlite3_finalize));
        return stmt;
    }

    std::unexpected<Error> failed(std::string_view doing) const {
        return fail("SQLite: " + std::string(doing) + ": " + sqlite3_errmsg(db_));
    }

    sqlite3* db_;
    std::map<std::string, Statement, std::less<>> statements_;
};

// The file holds install hashes, which are the installs' credentials: only its owner may read
// it. SQLite gives its -wal and -shm files the same mode.
Result<void> create_private_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    if (errno == EEXIST) return {};
    return fail("cannot create the database file " + file.string() + ": " + std::strerror(errno));
}

Result<std::unique_ptr<SqlConnection>> connect(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    const int opened =
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto connection = std::make_unique<SqliteConnection>(db);
    if (opened != SQLITE_OK)
        return fail("cannot open the database " + file.string() + ": " +
                    (db ? sqlite3_errmsg(db) : sqlite3_errstr(opened)));
    sqlite3_busy_timeout(db, 5000);
    // Turning a new file to WAL takes a lock that SQLite does not wait for when another
    // connection (another instance starting) holds it: try again for a while.
    for (int attempt = 0;; ++attempt) {
        const int set = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (set == SQLITE_OK) break;
        if ((set != SQLITE_BUSY && set != SQLITE_LOCKED) || attempt == 500)
            return fail("cannot use WAL mode for " + file.string() + ": " + sqlite3_errmsg(db));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (auto set = connection->run("PRAGMA synchronous=NORMAL", {}); !set)
        return std::unexpected(set.error());
    return connection;
}

} // namespace

Result<std::unique_ptr<Database>> open_sqlite(const std::filesystem::path& file,
                                              std::size_t connections) {
    if (auto created = create_private_file(file); !created) return std::unexpected(created.error());
    std::vector<std::unique_ptr<SqlConnection>> pool;
    for (std::size_t i = 0; i < connections; ++i) {
        auto connection = connect(file);
        if (!connection) return std::unexpected(connection.error());
        pool.push_back(std::move(*connection));
    }
    return std::make_unique<PooledDatabase>(std::move(pool),
                                            std::vector<std::string>{"BEGIN IMMEDIATE"});
}

} // namespace lumabar::server
