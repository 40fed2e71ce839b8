#include "postgres_database.hpp"

#include "pooled_database.hpp"

#include <libpq-fe.h>

#include <charconv>

namespace lumabar::server {
namespace {

using PgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

void ignore_notice(void*, const char*) {}

// libpq's own texts, first line only. Only the primary message of a failed statement is kept:
// its detail may quote the values involved.
std::string first_line(const char* text) {
    std::string line = text ? text : "";
    if (const auto end = line.find('\n'); end != std::string::npos) line.resize(end);
    return line;
}

class PostgresConnection final : public SqlConnection {
  public:
    explicit PostgresConnection(PGconn* conn) : conn_(conn) {
        PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
    }
    ~PostgresConnection() override { PQfinish(conn_); }

    Result<SqlResult> run(std::string_view sql, std::span<const SqlValue> params) override {
        // A connection lost since the last statement (a server restart) is made again.
        if (PQstatus(conn_) != CONNECTION_OK) PQreset(conn_);
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (const auto* number = std::get_if<std::int64_t>(&params[i]))
                texts[i] = std::to_string(*number);
            else if (const auto* text = std::get_if<std::string>(&params[i]))
                texts[i] = *text;
            else
                continue;
            values[i] = texts[i].c_str();
        }
        const std::string statement(sql);
        auto execute = [&] {
            return PgResult(PQexecParams(conn_, statement.c_str(), static_cast<int>(params.size()),
                                         nullptr, values.data(), nullptr, nullptr, 0),
                            &PQclear);
        };
        // A connection the server closed while it sat idle (a restart) still says it is fine
        // until a statement fails on it: made again, and the statement sent once more. Every
        // statement of the store may be repeated (inserts that ignore conflicts, updates that
        // compare a generation).
        const bool was_idle = PQtransactionStatus(conn_) == PQTRANS_IDLE;
        PgResult result = execute();
        if (was_idle && PQstatus(conn_) == CONNECTION_BAD) {
            PQreset(conn_);
            if (PQstatus(conn_) == CONNECTION_OK) result = execute();
        }
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char* primary =
                result ? PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
            return fail("PostgreSQL: " + first_line(primary ? primary : PQerrorMessage(conn_)));
        }
        SqlResult out;
        for (int row = 0; row < PQntuples(result.get()); ++row) {
            SqlRow values_out;
            for (int column = 0; column < PQnfields(result.get()); ++column) {
                if (PQgetisnull(result.get(), row, column))
                    values_out.emplace_back(std::nullopt);
                else
                    values_out.emplace_back(std::string(
                        PQgetvalue(result.get(), row, column),
                        static_cast<std::size_t>(PQgetlength(result.get(), row, column))));
            }
            out.rows.push_back(std::move(values_out));
        }
        const std::string_view touched = PQcmdTuples(result.get());
        std::from_chars(touched.data(), touched.data() + touched.size(), out.changed);
        return out;
    }

  private:
    PGconn* conn_;
};

} // namespace

Result<std::unique_ptr<Database>> open_postgres(const std::string& conninfo,
                                                std::size_t connections) {
    std::vector<std::unique_ptr<SqlConnection>> pool;
    for (std::size_t i = 0; i < connections; ++i) {
        PGconn* conn = PQconnectdb(conninfo.c_str());
        auto connection = std::make_unique<PostgresConnection>(conn);
        if (!conn || PQstatus(conn) != CONNECTION_OK)
            return fail("cannot connect to PostgreSQL: " +
                        first_line(conn ? PQerrorMessage(conn) : "out of memory"));
        pool.push_back(std::move(connection));
    }
    // The lock keeps instances that start together from migrating the schema twice.
    return std::make_unique<PooledDatabase>(
        std::move(pool),
        std::vector<std::string>{"BEGIN", "SELECT pg_advisory_xact_lock(7205319)"});
}

} // namespace lumabar::server
