#include "push.hpp"

#include "request.hpp"

namespace lumabar::bridge {
namespace {

std::string command_push(std::int64_t id, const char* type, json data) {
    return to_text({{"kind", "command"}, {"id", id}, {"type", type}, {"data", std::move(data)}});
}

template <typename T> json optional(const std::optional<T>& value) {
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
                        {{"code", optional(exit.code)}, {"signal", optional(exit.signal)}});
}

std::string command_error_push(std::int64_t id, const std::string& error) {
    return command_push(id, "error", error);
}

std::string shortcut_push(const std::string& accelerator) {
    return to_text({{"kind", "shortcut"}, {"accelerator", accelerator}});
}

std::string prefs_push(const json& prefs) {
    return to_text({{"kind", "prefs"}, {"prefs", prefs}});
}

json now_playing_json(const host::NowPlayingRecord& record) {
    json track = nullptr;
    if (const auto& t = record.track)
        track = {{"artist", t->artist}, {"album", t->album},     {"uri", t->uri},
                 {"repeat", t->repeat}, {"shuffle", t->shuffle}, {"state", t->state},
                 {"name", t->name}};
    return {{"track", std::move(track)},
            {"artwork", optional(record.artwork)},
            {"position", optional(record.position_seconds)},
            {"at", record.read_at_ms},
            {"rate", record.rate},
            {"duration", optional(record.duration_seconds)},
            {"player", record.player},
            {"running", record.running}};
}

std::string player_push(const host::NowPlayingRecord& record) {
    return to_text({{"kind", "player"}, {"record", now_playing_json(record)}});
}

} // namespace lumabar::bridge
