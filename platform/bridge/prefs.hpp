#pragma once

#include "base/error.hpp"
#include "platform/host/window.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumabar::bridge {

// The user's preferences: choices beyond what the widget does by default. Every default keeps
// the widget as it is without them.
struct Prefs {
    // "spotify": the Spotify app's player; "playing": whichever MPRIS player started playing
    // last; or one player by its bus name without an instance suffix (host::is_player_choice).
    std::string player = "spotify";
    bool hide_when_idle = false;
    bool scroll_volume = true;
    std::string shortcut = "CommandOrControl+Shift+Space";
    // The bubble's side in pixels: 60, 75 or 96.
    int bubble_size = 75;
    // Where the user put the bubble, by monitor (host::Window::monitor_key); none: top right.
    std::map<std::string, host::Offset, std::less<>> places;

    bool operator==(const Prefs&) const = default;
};

// The preferences as the pages see them, by their names in the file; the places stay with the
// host.
nlohmann::json prefs_json(const Prefs& prefs);

// One choice changed by its name; a value of the wrong kind is refused.
Result<Prefs> with_pref(Prefs prefs, std::string_view key, const nlohmann::json& value);

// "prefs.conf" in the data folder: JSON, owner-only, replaced whole on each change. Keys it
// does not know are kept; a bad value stands at its default, with one line in `warnings`.
class PrefsStore {
  public:
    explicit PrefsStore(std::filesystem::path file);

    // A missing or unreadable file means every default.
    void load();
    // The same from the file's text.
    void load_text(std::string_view text);
    const Prefs& prefs() const { return prefs_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    // Writes the change; on failure nothing changes, in memory or on disk.
    Result<void> set(std::string_view key, const nlohmann::json& value);
    // The bubble's place on one monitor; none forgets it. The same on failure.
    Result<void> set_place(const std::string& monitor, std::optional<host::Offset> offset);
    Result<void> forget_places();

  private:
    Result<void> store(Prefs next);

    std::filesystem::path file_;
    Prefs prefs_;
    nlohmann::json stored_ = nlohmann::json::object(); // the file as read, unknown keys included
    std::vector<std::string> warnings_;
};

} // namespace lumabar::bridge
