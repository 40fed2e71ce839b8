#include "request.hpp"

namespace lumabar::bridge {
namespace {

Result<const json*> arg(const Request& request, const char* key) {
    auto found = request.args.find(key);
    if (found == request.args.end())
        return fail(request.cmd + ": missing argument " + std::string(key));
    return &*found;
}

std::string wrong_type(const Request& request, const char* key, const char* type) {
    return request.cmd + ": argument " + key + " must be " + type;
}

} // namespace

Result<Request> parse_request(std::string_view message) {
    if (message.size() > max_message_bytes) return fail("request too large");
    json parsed = json::parse(message, nullptr, false);
    if (parsed.is_discarded()) return fail("malformed request: not JSON");
    if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string())
        return fail("malformed request: expected {cmd, args}");
    Request request{parsed["cmd"].get<std::string>(), json::object()};
    if (auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) {
        if (!args->is_object()) return fail(request.cmd + ": args must be an object");
        request.args = std::move(*args);
    }
    return request;
}

Result<std::string> text_arg(const Request& request, const char* key) {
    auto value = arg(request, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string()) return fail(wrong_type(request, key, "a string"));
    return (*value)->get<std::string>();
}

Result<bool> bool_arg(const Request& request, const char* key) {
    auto value = arg(request, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_boolean()) return fail(wrong_type(request, key, "a boolean"));
    return (*value)->get<bool>();
}

Result<std::int64_t> int_arg(const Request& request, const char* key) {
    auto value = arg(request, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_number_integer()) return fail(wrong_type(request, key, "an integer"));
    return (*value)->get<std::int64_t>();
}

std::string to_text(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace lumabar::bridge
