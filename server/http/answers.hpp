#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace lumabar::server {

// The service's JSON answers, as every route gives them.
void answer_json(httplib::Response& res, int status, const nlohmann::json& body);
void answer_error(httplib::Response& res, int status, const std::string& text);
// 503: the account database failed for a while (a restart, a full disk); ask again later.
void unavailable(httplib::Response& res);
// 429 for a rate limit.
void too_many(httplib::Response& res);

// The first value of a query (or form) parameter; empty when absent.
std::string first_param(const httplib::Request& req, const char* name);

} // namespace lumabar::server
