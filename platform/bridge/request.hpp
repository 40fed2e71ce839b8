#pragma once

#include "base/error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace lumabar::bridge {

using nlohmann::json;

// Requests larger or more deeply nested than this are refused before they are parsed.
inline constexpr std::size_t max_message_bytes = 1 << 20;
inline constexpr int max_nesting = 64;

struct Request {
    std::string cmd;
    json args; // always an object
};

Result<Request> parse_request(std::string_view message);

// Typed access to a request's arguments; a missing or mistyped one is a refusal.
Result<std::string> text_arg(const Request& request, const char* key);
Result<bool> bool_arg(const Request& request, const char* key);
Result<std::int64_t> int_arg(const Request& request, const char* key);

// JSON text that never throws on invalid UTF-8 coming from files or processes.
std::string to_text(const json& value);

} // namespace lumabar::bridge
