/*
 * Runs an HTTP server on a loopback port, in its own thread, that plays out an OAuth code login.
 * The authorize page or a direct call makes a code, the token endpoint trades it for an access and
 * a refresh token, and the profile endpoint accepts those access tokens. Handlers run on the
 * server's threads while a test calls the setters and getters, so the state they share is guarded
 * by one mutex. Codes and tokens are numbered from one counter and recorded as issued, so a test
 * can search for them afterwards.
 */
#include "fake_spotify.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <stdexcept>

namespace lumabar::test {
namespace {

using nlohmann::json;

std::string basic_auth(const std::string& id, const std::string& secret) {
    const std::string pair = id + ":" + secret;
    // The encoded length includes the terminating NUL: "a:b" is 3 bytes and needs 5, "YTpi" plus
    // NUL. The resize below cuts the text at that NUL, which would otherwise end up inside the
    // header value.
    std::string text(sodium_base64_ENCODED_LEN(pair.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(pair.data()),
                      pair.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.find('\0'));
    return "Basic " + text;
}

// Returning void lets the handlers refuse in one statement, with `return answer(...)`.
void answer(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

} // namespace

FakeSpotify::FakeSpotify(std::string client_id, std::string client_secret, int port)
    : client_id_(std::move(client_id)), client_secret_(std::move(client_secret)),
      server_(std::make_unique<httplib::Server>()) {
    // The authorize page, as far as a browser stand-in needs it: straight back with a code.
    server_->Get("/authorize", [this](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("client_id") != client_id_ ||
            req.get_param_value("response_type") != "code" || !req.has_param("redirect_uri")) {
            res.status = 400;
            return;
        }
        const std::string redirect = req.get_param_value("redirect_uri");
        // grant_code() takes the mutex itself, so this handler must not hold it: std::mutex cannot
        // be locked twice by one thread.
        std::string location = redirect + "?code=" + grant_code(redirect);
        if (req.has_param("state")) location += "&state=" + req.get_param_value("state");
        res.set_redirect(location);
    });

    server_->Post("/api/token", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string grant_type = req.get_param_value("grant_type");
        const std::lock_guard lock(mutex_);
        // Counted before the checks below, so refused requests show up in token_requests() too.
        ++token_requests_[grant_type];
        // A forced failure returns before any code or refresh token is used up, so the same one
        // still works once the status is set back to 0.
        if (failure_status_ != 0) return answer(res, failure_status_, {{"error", "server_error"}});
        if (req.get_header_value("Authorization") != basic_auth(client_id_, client_secret_))
            return answer(res, 400, {{"error", "invalid_client"}});

        json grant = {{"token_type", "Bearer"}, {"expires_in", 3600}, {"scope", "user-read-email"}};
        // With one counter for codes and tokens, a first login gets code-1, then access-2 and
        // refresh-2.
        const std::string access = "access-" + std::to_string(++counter_);
        if (grant_type == "authorization_code") {
            const auto code = codes_.find(req.get_param_value("code"));
            // A code is valid only with the redirect address it was granted for. A mismatch leaves
            // it in place; a successful exchange erases it, so using it again answers
            // invalid_grant.
            if (code == codes_.end() ||
                code->second.redirect_uri != req.get_param_value("redirect_uri"))
                return answer(res, 400, {{"error", "invalid_grant"}});
            codes_.erase(code);
            const std::string refresh = "refresh-" + std::to_string(counter_);
            live_refresh_.insert(refresh);
            issued_.push_back(refresh);
            grant["refresh_token"] = refresh;
        } else if (grant_type == "refresh_token") {
            const std::string old = req.get_param_value("refresh_token");
            if (!live_refresh_.contains(old)) return answer(res, 400, {{"error", "invalid_grant"}});
            // Without rotation the reply has no refresh_token and the caller must go on using the
            // old one.
            if (rotate_) {
                live_refresh_.erase(old);
                const std::string refresh = "refresh-" + std::to_string(counter_);
                live_refresh_.insert(refresh);
                issued_.push_back(refresh);
                grant["refresh_token"] = refresh;
            }
        } else {
            return answer(res, 400, {{"error", "unsupported_grant_type"}});
        }
        grant["access_token"] = access;
        live_access_.insert(access);
        issued_.push_back(access);
        last_access_ = access;
        answer(res, 200, grant);
    });

    server_->Get("/v1/me", [this](const httplib::Request& req, httplib::Response& res) {
        const std::lock_guard lock(mutex_);
        const std::string auth = req.get_header_value("Authorization");
        if (!auth.starts_with("Bearer ") || !live_access_.contains(auth.substr(7)))
            return answer(res, 401, {{"error", {{"status", 401}}}});
        json profile = {{"id", "listener"}, {"display_name", "Listener"}};
        if (email_) profile["email"] = *email_;
        answer(res, 200, profile);
    });

    // For tests in another process: the access token handed out last.
    server_->Get("/fake/last_access_token",
                 [this](const httplib::Request&, httplib::Response& res) {
                     res.set_content(last_access_token(), "text/plain");
                 });

    // Binding happens before the thread starts, so the port is known when the constructor returns,
    // and a failed bind throws while there is no thread to join.
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                      : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ < 0) throw std::runtime_error("the fake Spotify cannot listen");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

FakeSpotify::~FakeSpotify() {
    server_->stop();
    // The thread uses server_ and the handlers use this object, so it must have ended before the
    // members are destroyed.
    thread_.join();
}

std::string FakeSpotify::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string FakeSpotify::grant_code(const std::string& redirect_uri) {
    const std::lock_guard lock(mutex_);
    const std::string code = "code-" + std::to_string(++counter_);
    codes_[code] = {redirect_uri};
    issued_.push_back(code);
    return code;
}

void FakeSpotify::fail_token_requests(int status) {
    const std::lock_guard lock(mutex_);
    failure_status_ = status;
}

void FakeSpotify::rotate_refresh_tokens(bool rotate) {
    const std::lock_guard lock(mutex_);
    rotate_ = rotate;
}

void FakeSpotify::set_email(std::optional<std::string> email) {
    const std::lock_guard lock(mutex_);
    email_ = std::move(email);
}

void FakeSpotify::revoke_refresh_tokens() {
    // Access tokens already handed out stay valid, and a code not yet exchanged can still produce
    // a new refresh token.
    const std::lock_guard lock(mutex_);
    live_refresh_.clear();
}

int FakeSpotify::token_requests(const std::string& grant_type) const {
    const std::lock_guard lock(mutex_);
    const auto found = token_requests_.find(grant_type);
    return found == token_requests_.end() ? 0 : found->second;
}

std::string FakeSpotify::last_access_token() const {
    const std::lock_guard lock(mutex_);
    return last_access_;
}

std::vector<std::string> FakeSpotify::secrets() const {
    const std::lock_guard lock(mutex_);
    // issued_ is only ever added to, so tokens that were rotated out or revoked are included.
    std::vector<std::string> all = issued_;
    all.push_back(client_secret_);
    return all;
}

} // namespace lumabar::test
