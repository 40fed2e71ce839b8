#pragma once

#include "platform/host/command_runner.hpp"
#include "platform/host/now_playing.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace lumabar::bridge {

// The messages the host pushes into a page.
std::string event_push(const std::string& event, const nlohmann::json& payload);
std::string command_line_push(std::int64_t id, const char* stream, const std::string& line);
std::string command_close_push(std::int64_t id, const host::CommandExit& exit);
std::string command_error_push(std::int64_t id, const std::string& error);
std::string shortcut_push(const std::string& accelerator);
std::string player_push(const host::NowPlayingRecord& record);
std::string prefs_push(const nlohmann::json& prefs);
nlohmann::json now_playing_json(const host::NowPlayingRecord& record);

} // namespace lumabar::bridge
