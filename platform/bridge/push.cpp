#include "push.hpp"

#include "request.hpp"

namespace lumabar::bridge {
namespace {

std::string command_push(std::int64_t id, const char* type, json data) {
    return to_text({{"kind", "command"}, {"id", id}, {"type", type}, {"data", std::move(data)}});
}

json optional_int(const std::optional<int>& value) {
    return value ? json(*value) : json(nullptr);
}

} // namespace

std::string event_push(const std::string& event, const json& payload) {
    return to_text({{"kind", "event"}, {"event", event}, {"payload", payload}});
}

std::string command_line_push(std::int64_t id, const char* stream, const std::string& line) {
    return command_push(id, stream, line);
}

std::string command_close_push(std::int64_t id, const host::CommandExit& exit) {
    return command_push(id, "close",
                        {{"code", optional_int(exit.code)}, {"signal", optional_int(exit.signal)}});
}

std::string command_error_push(std::int64_t id, const std::string& error) {
    return command_push(id, "error", error);
}

std::string shortcut_push(const std::string& accelerator) {
    return to_text({{"kind", "shortcut"}, {"accelerator", accelerator}});
}

} // namespace lumabar::bridge
