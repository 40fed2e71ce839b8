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

// Copying and printing JSON recurse once per level, so depth is bounded before parsing.
bool nested_too_deeply(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_nesting) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace

Result<Request> parse_request(std::string_view message) {
    if (message.size() > max_message_bytes) return fail("request too large");
    if (nested_too_deeply(message)) return fail("request nested too deeply");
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
