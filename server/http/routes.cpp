#include "routes.hpp"

#include "account/login_page.hpp"
#include "src/config/hash_alphabet.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>

#include <fstream>
#include <memory>

namespace lumabar::server {
namespace {

using nlohmann::json;

constexpr std::size_t body_limit = 4096;

std::string compact(const json& value) {
    // Text from outside (an e-mail address) may not be valid UTF-8: replaced, never thrown on.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void answer_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(compact(body), "application/json");
}

void answer_error(httplib::Response& res, int status, const std::string& text) {
    answer_json(res, status, {{"error", text}});
}

// The account database failed: for a while, as a stopped or restarting database server, or a
// full disk, fails. The program asks again later.
void unavailable(httplib::Response& res) {
    res.set_header("Retry-After", "5");
    answer_error(res, 503, "the account database is unavailable");
}

void too_many(httplib::Response& res) {
    res.set_header("Retry-After", "60");
    answer_error(res, 429, "too many requests");
}

std::string first_param(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? req.get_param_value(name) : "";
}

void serve_file(httplib::Response& res, const std::filesystem::path& file) {
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (!*in || ec) {
        answer_error(res, 404, "not found");
        return;
    }
    res.set_content_provider(
        size, "application/octet-stream",
        [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            char buffer[64 * 1024];
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
            const std::streamsize got = in->gcount();
            return got > 0 && sink.write(buffer, static_cast<std::size_t>(got));
        });
}

} // namespace

Routes::Routes(AccountService& accounts, const UpdateFeed& feed, const ServerConfig& config,
               const RateLimiter::Clock& limit_clock, Log log)
    : accounts_(accounts), feed_(feed), page_origin_(config.page_origin),
      release_path_("/repos/" + config.release_owner + "/" + config.release_repo +
                    "/releases/latest"),
      log_(std::move(log)), init_limit_(config.limits.init_per_minute, limit_clock),
      register_limit_(config.limits.register_per_minute, limit_clock),
      login_limit_(config.limits.login_per_minute, limit_clock) {}

void Routes::mount(httplib::Server& server) {
    server.set_payload_max_length(body_limit);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.set_keep_alive_max_count(100);
    // Headers and body go out in separate writes: without this, Nagle's algorithm holds the body
    // back until the client's delayed acknowledgement, some 40 ms per answer.
    server.set_tcp_nodelay(true);
    // The library's default, SO_REUSEPORT, would let a second server bind the same port and
    // share its connections, and leaves closed connections that a SO_REUSEADDR peer cannot
    // rebind past.
    server.set_socket_options([](int socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_default_headers({{"X-Content-Type-Options", "nosniff"}});
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            answer_error(res, res.status, res.status == 404 ? "not found" : "bad request");
    });
    server.set_exception_handler(
        [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
            log_(req.method + " " + req.path + ": the handler failed");
            answer_error(res, 500, "internal error");
        });

    server.Post(
        "/create_lumabar_user", [this](const httplib::Request& req, httplib::Response& res) {
            if (!register_limit_.allow(req.remote_addr)) return too_many(res);
            const json body = json::parse(req.body, nullptr, false);
            const auto hash = body.is_object() ? body.find("hash") : body.end();
            if (!body.is_object() || hash == body.end() || !hash->is_string() ||
                !is_install_hash(hash->get_ref<const std::string&>()))
                return answer_error(res, 400, "the body must be {\"hash\": an install hash}");
            const auto registered = accounts_.register_install(hash->get_ref<const std::string&>());
            if (!registered) {
                log_("create_lumabar_user: " + registered.error().text);
                return unavailable(res);
            }
            if (*registered == Registration::linked)
                return answer_error(res, 409, "this install is linked already");
            answer_json(res, 200, json::object());
        });

    server.Options("/init", [this](const httplib::Request&, httplib::Response& res) {
        res.status = 204;
        res.set_header("Access-Control-Allow-Origin", page_origin_);
        res.set_header("Access-Control-Allow-Methods", "GET");
        res.set_header("Access-Control-Allow-Headers", "Content-Type");
        res.set_header("Access-Control-Max-Age", "600");
    });

    server.Get("/init", [this](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Access-Control-Allow-Origin", page_origin_);
        res.set_header("Cache-Control", "no-store");
        if (!init_limit_.allow(req.remote_addr)) return too_many(res);
        const std::string hash = first_param(req, "hash");
        if (!is_install_hash(hash)) return answer_error(res, 400, "hash must be an install hash");
        const auto answer = accounts_.init(hash);
        if (!answer) {
            log_("init: " + answer.error().text);
            return unavailable(res);
        }
        answer_json(res, 200,
                    {{"access_token", answer->access_token},
                     {"email", answer->email},
                     {"token_time", answer->token_time}});
    });

    server.Get("/login", [this](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
        LoginOutcome outcome = LoginOutcome::refused;
        if (!login_limit_.allow(req.remote_addr)) {
            res.set_header("Retry-After", "60");
            outcome = LoginOutcome::too_many;
        } else if (logins_waiting_.fetch_add(1) >= max_logins_waiting) {
            // A slow music service must not take every request thread: the rest keep serving.
            logins_waiting_.fetch_sub(1);
            outcome = LoginOutcome::unavailable;
        } else {
            const std::string state = first_param(req, "state");
            const std::string error = first_param(req, "error");
            if (is_install_hash(state) || !error.empty())
                outcome = accounts_.login(first_param(req, "code"), state, error);
            logins_waiting_.fetch_sub(1);
        }
        const LoginPage page = login_page(outcome);
        res.status = page.status;
        res.set_content(page.html, "text/html; charset=utf-8");
    });

    server.Get(R"(/lumabar/updates/([^/]+)/([^/]+))",
               [this](const httplib::Request& req, httplib::Response& res) {
                   res.set_header("Cache-Control", "no-cache");
                   const auto current = UpdateFeed::version_of(req.matches[2].str());
                   if (!current)
                       return answer_error(res, 400, "the current version is not a version");
                   const auto offer = feed_.offer(req.matches[1].str(), *current);
                   if (!offer) {
                       log_("updates: " + offer.error().text);
                       return answer_error(res, 500, "internal error");
                   }
                   if (!*offer) {
                       res.status = 204;
                       return;
                   }
                   res.status = 200;
                   res.set_content(**offer, "application/json");
               });

    // As a code-hosting API answers it, for the releases this service publishes: the page reads
    // only "tag_name".
    server.Get(R"(/repos/[^/]+/[^/]+/releases/latest)", [this](const httplib::Request& req,
                                                               httplib::Response& res) {
        res.set_header("Access-Control-Allow-Origin", page_origin_);
        res.set_header("Cache-Control", "no-cache");
        if (req.path != release_path_) return answer_error(res, 404, "not found");
        const auto latest = feed_.latest_version("linux");
        if (!latest) {
            log_("releases: " + latest.error().text);
            return answer_error(res, 500, "internal error");
        }
        if (!*latest) return answer_error(res, 404, "not found");
        res.status = 200;
        res.set_content(nlohmann::json{{"tag_name", **latest}}.dump(), "application/json");
    });

    server.Get(R"(/lumabar/releases/([^/]+))",
               [this](const httplib::Request& req, httplib::Response& res) {
                   const auto file = feed_.release_file(req.matches[1].str());
                   if (!file) return answer_error(res, 404, "not found");
                   serve_file(res, *file);
               });
}

} // namespace lumabar::server
