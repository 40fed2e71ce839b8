/*
 * Builds the service's JSON answers in layers: unavailable() and too_many() add a Retry-After
 * header and call answer_error(), which wraps its text as {"error": text} for answer_json() to
 * write with the status.
 */
#include "answers.hpp"

#include <httplib.h>

namespace lumabar::server {

using nlohmann::json;

void answer_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    // Text from outside (an e-mail address) may not be valid UTF-8: replaced, never thrown on.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void answer_error(httplib::Response& res, int status, const std::string& text) {
    answer_json(res, status, {{"error", text}});
}

void unavailable(httplib::Response& res) {
    res.set_header("Retry-After", "5");
    answer_error(res, 503, "the account database is unavailable");
}

void too_many(httplib::Response& res) {
    res.set_header("Retry-After", "60");
    answer_error(res, 429, "too many requests");
}

// An absent parameter and one sent empty look the same to the caller.
std::string first_param(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? req.get_param_value(name) : "";
}

} // namespace lumabar::server
