#pragma once

#include "base/error.hpp"

#include <string>
#include <utility>
#include <vector>

namespace lumabar::server {

struct HttpAnswer {
    long status = 0;
    std::string body;
};

struct HttpCall {
    std::string url;
    std::string form_body; // sent as a POST with a form body when not empty
    std::pair<std::string, std::string> basic_auth;
    std::string bearer_token;
};

// One HTTP exchange with short time limits and a capped answer; no redirects followed. Errors
// carry curl's text, which names no secret.
Result<HttpAnswer> perform(const HttpCall& call);

// Percent-encodes one form or query value.
std::string form_encode(std::string_view value);

} // namespace lumabar::server
