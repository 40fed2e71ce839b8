// Registration and init: what the program asks.
#include "http/answers.hpp"
#include "routes.hpp"
#include "src/config/hash_alphabet.hpp"

#include <httplib.h>

namespace lumabar::server {

using nlohmann::json;

// Mounts two routes: a POST that registers an install hash and a GET that looks one up. Each asks
// its limiter before any other work, checks the hash's form, and only then reaches accounts_. A
// failure there goes to the log in full, while the client sees just the general 503.
void Routes::mount_accounts(httplib::Server& server) {
    server.Post(
        "/create_lumabar_user",
        for_client([this](const httplib::Request& req, httplib::Response& res,
                          const std::string& client) {
            // The order counts: a request the first limiter refuses never reaches the second, so
            // it takes nothing from the client's day budget.
            if (!register_limit_.allow(client) || !register_day_limit_.allow(client))
                return too_many(res);
            // Exceptions are off, so broken JSON gives a discarded value, which is no object and
            // ends in the 400 below.
            const json body = json::parse(req.body, nullptr, false);
            const auto hash = body.is_object() ? body.find("hash") : body.end();
            // Each test shields the next: find() runs on objects only, and get_ref() would throw
            // on a value that is not a string.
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
        }));

    // The browser's preflight for the GET below; it may keep this answer for 600 seconds.
    server.Options("/init", [this](const httplib::Request&, httplib::Response& res) {
        res.status = 204;
        res.set_header("Access-Control-Allow-Origin", config_.page_origin);
        res.set_header("Access-Control-Allow-Methods", "GET");
        res.set_header("Access-Control-Allow-Headers", "Content-Type");
        res.set_header("Access-Control-Max-Age", "600");
    });

    server.Get("/init", for_client([this](const httplib::Request& req, httplib::Response& res,
                                          const std::string& client) {
                   // Set before the first return, or the page's script could not read the 429, 400
                   // and 503 answers either.
                   res.set_header("Access-Control-Allow-Origin", config_.page_origin);
                   // The answer carries an access token, so no cache may keep it.
                   res.set_header("Cache-Control", "no-store");
                   if (!init_limit_.allow(client)) return too_many(res);
                   const std::string hash = first_param(req, "hash");
                   if (!is_install_hash(hash))
                       return answer_error(res, 400, "hash must be an install hash");
                   // Asked before the lookup; take_miss() follows only when the lookup found no
                   // registered install.
                   if (!unknown_hashes_.admits(client)) return too_many(res);
                   const auto answer = accounts_.init(hash);
                   if (!answer) {
                       log_("init: " + answer.error().text);
                       return unavailable(res);
                   }
                   // An unknown hash answers as an unlinked one, while the budget lasts.
                   if (!answer->registered && !unknown_hashes_.take_miss(client))
                       return too_many(res);
                   answer_json(res, 200,
                               {{"access_token", answer->access_token},
                                {"email", answer->email},
                                {"token_time", answer->token_time}});
               }));
}

} // namespace lumabar::server
