#pragma once

#include "platform/script/script_ast.hpp"
#include "platform/script/script_value.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace lumabar::script {

// The current track as the scripting dictionary shows it.
struct TrackInfo {
    std::string id; // "spotify:track:..." for Spotify
    std::string name;
    std::string artist;
    std::string artwork_url;
    std::int64_t duration_ms = 0;
    // The player's own handle of the track when it can address it by path (for seeking).
    std::optional<std::string> object_path;
};

// One reading of the player. A property the player does not report is empty, except the
// position, which reads as 0.
struct PlayerSnapshot {
    std::optional<TrackInfo> track;
    std::optional<PlayerState> state;
    std::optional<bool> shuffling;
    std::optional<bool> repeating;
    double position_seconds = 0;
};

struct TransportAction {
    Transport command;

    bool operator==(const TransportAction&) const = default;
};
struct OpenTrackAction {
    std::string uri;

    bool operator==(const OpenTrackAction&) const = default;
};
struct SetShufflingAction {
    bool on;

    bool operator==(const SetShufflingAction&) const = default;
};
struct SetRepeatingAction {
    bool on;

    bool operator==(const SetRepeatingAction&) const = default;
};
struct SeekAction {
    double seconds;
    std::optional<std::string> track_path; // absent: seek relative to `from_seconds`
    double from_seconds;

    bool operator==(const SeekAction&) const = default;
};
using PlayerAction = std::variant<TransportAction, OpenTrackAction, SetShufflingAction,
                                  SetRepeatingAction, SeekAction>;

enum class PlayerFault {
    NotRunning,   // nobody owns the player's name; it is never launched
    TimedOut,     // no answer in time
    Disconnected, // the player went away mid-call
    Refused,      // the player answered with an error (missing or read-only property, ...)
};

// A player reached by its application name ("Spotify", "mpv"). Results arrive later, on the
// caller's main loop; a fake may answer at once.
class MediaPlayer {
  public:
    using ReadDone = std::function<void(std::expected<PlayerSnapshot, PlayerFault>)>;
    using ActDone = std::function<void(std::optional<PlayerFault>)>;

    virtual ~MediaPlayer() = default;
    virtual void read(const std::string& application, ReadDone done) = 0;
    virtual void perform(const std::string& application, const PlayerAction& action,
                         ActDone done) = 0;
};

} // namespace lumabar::script
